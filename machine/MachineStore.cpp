#include "machine/MachineStore.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "machine/StateRows.h"

namespace machine {

namespace fs = std::filesystem;

namespace {

// The process's connection to the machine it used last.
struct Connection {
    std::mutex mutex; // held by a transaction for its whole life
    fs::path dir;
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<Database> database;
};

void CloseBeforeFork();
void ReleaseAfterFork();
void CloseAtExit();

Connection& TheConnection() {
    static Connection* connection = [] {
        // A connection must not cross fork(): it is closed before and opened again when next used.
        ::pthread_atfork(&CloseBeforeFork, &ReleaseAfterFork, &ReleaseAfterFork);
        // The last connection to close folds the write-ahead log back into machine.db and removes it and its
        // index (-wal, -shm): a process that ends, by returning or by exit(), closes its own.
        std::atexit(&CloseAtExit);
        return new Connection;
    }();
    return *connection;
}

// Whether the open connection's file is still the one at the machine's name (not made anew since).
bool StillTheFile(const Connection& connection) {
    struct stat info {};
    return ::stat((connection.dir / kDatabaseFileName).c_str(), &info) == 0 &&
           info.st_dev == connection.device && info.st_ino == connection.inode;
}

void CloseAtExit() {
    Connection& connection = TheConnection();
    // A thread still inside a transaction keeps the connection; its process's end closes the file anyway.
    if (!connection.mutex.try_lock())
        return;
    if (connection.database) {
        if (!StillTheFile(connection))
            connection.database->Abandon();
        connection.database.reset();
    }
    connection.mutex.unlock();
}

void CloseBeforeFork() {
    Connection& connection = TheConnection();
    connection.mutex.lock();
    connection.database.reset();
}

void ReleaseAfterFork() {
    TheConnection().mutex.unlock();
}

} // namespace

Transaction::Transaction(const fs::path& dir, Mode mode) : lock_(TheConnection().mutex), dir_(dir) {
    Connection& connection = TheConnection();
    struct stat info {};
    const bool exists = ::stat((dir / kDatabaseFileName).c_str(), &info) == 0;
    if (connection.database && connection.dir != dir) {
        connection.database.reset();
    } else if (connection.database &&
               (!exists || info.st_dev != connection.device || info.st_ino != connection.inode)) {
        connection.database->Abandon(); // the machine was made anew under the same name
        connection.database.reset();
    }
    if (!connection.database) {
        connection.database.emplace(Database::Open(dir));
        connection.dir = dir;
        connection.device = info.st_dev;
        connection.inode = info.st_ino;
    }
    database_ = &*connection.database;
    database_->ExecuteCached(mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    open_ = true;
}

Transaction::~Transaction() {
    if (open_)
        database_->Rollback();
}

void Transaction::Commit() {
    database_->ExecuteCached("COMMIT");
    open_ = false;
}

namespace {

void WriteNewRows(Database& database, const MachineOptions& options) {
    database.Execute("DELETE FROM machine; DELETE FROM keys; DELETE FROM vals; DELETE FROM sessions; "
                     "DELETE FROM providers; DELETE FROM faults; DELETE FROM key_times; DELETE FROM boots; "
                     "INSERT INTO keys(id, parent, name, folded) VALUES (0, -1, x'', x'')");
    InsertMachineRow(database, options);
}

} // namespace

void WriteNewMachine(const fs::path& dir, const MachineOptions& options) {
    bool emptied = false;
    try {
        // A machine that opens is emptied through the process's own connection, which stays open: no new
        // connection, and no tables to read again, for each new machine.
        Transaction t(dir);
        WriteNewRows(t.Db(), options);
        t.Commit();
        emptied = true;
    } catch (const MachineError&) {
        // missing, older or damaged: made anew below
    }
    if (!emptied) {
        Database database = Database::Create(dir);
        database.Execute("BEGIN IMMEDIATE");
        WriteNewRows(database, options);
        database.Execute("COMMIT");
    }
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() == 7 && name.starts_with("drive_") && name[6] >= 'a' && name[6] <= 'z' &&
            it->is_directory() && !it->is_symlink()) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
    fs::create_directories(dir / "drive_c" / "Program Files" / "Harlune" / "Brisquel", error);
    if (error)
        throw MachineError((dir / "drive_c").string() + ": cannot be created: " + error.message());
}

} // namespace machine
