/*
 * Turns a folder into an open SQLite connection and runs statements over it. Open checks the
 * application id, then the format number, and upgrades a format 2 database on the way; Create
 * tries Open first and builds a new file only when that fails for a reason other than write
 * access. A Query borrows a statement from the connection's cache and resets it when destroyed, so
 * one SQL literal serves one live Query at a time and no Query may outlive its Database. Failed
 * statements end in Fail, which reads the connection's last error and chooses the error's kind by
 * file permissions.
 */
#include "machine/Database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "machine/FormatUpgrade.h"

namespace machine {

namespace fs = std::filesystem;

namespace {

// "BRSQ": marks the file as a simulated machine, not any other SQLite database.
constexpr std::int64_t kApplicationId = 0x42525351;
// A call waits this long for another process's transaction before the machine counts as stuck.
constexpr int kBusyTimeoutMs = 60000;

// Tables a machine of this format gained after its first machines were made: made when missing, so that a
// machine made before them opens as it is. A key without a row in key_times was last written before.
constexpr const char* kLaterSchema = R"sql(
CREATE TABLE IF NOT EXISTS key_times(key INTEGER PRIMARY KEY, written INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS boots(
    id INTEGER PRIMARY KEY CHECK (id = 1), time INTEGER NOT NULL, armed INTEGER NOT NULL,
    status INTEGER NOT NULL);
)sql";

// Uniqueness rests on the folded columns, not on name: (parent, folded) in keys, (key, folded) in
// vals, folded alone in sessions. The CHECK holds machine to a single row. No foreign keys are
// declared, so deleting a row leaves the rows that refer to it in place.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS machine(
    id INTEGER PRIMARY KEY CHECK (id = 1),
    major INTEGER NOT NULL, minor INTEGER NOT NULL, architecture TEXT NOT NULL,
    wow64 INTEGER NOT NULL, admin INTEGER NOT NULL, drivers TEXT NOT NULL,
    next_handle INTEGER NOT NULL, unloaded TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT NULL, folded BLOB NOT NULL,
    UNIQUE (parent, folded));
CREATE TABLE IF NOT EXISTS vals(
    id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL, folded BLOB NOT NULL,
    type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE (key, folded));
CREATE TABLE IF NOT EXISTS sessions(
    id INTEGER PRIMARY KEY, handle INTEGER NOT NULL UNIQUE, name BLOB NOT NULL, folded BLOB NOT NULL UNIQUE,
    log_file BLOB NOT NULL, log_folded BLOB NOT NULL, mode INTEGER NOT NULL, max_size INTEGER NOT NULL,
    flush INTEGER NOT NULL, buffer_size INTEGER NOT NULL, flags INTEGER NOT NULL,
    min_buffers INTEGER NOT NULL DEFAULT 0, max_buffers INTEGER NOT NULL DEFAULT 0,
    adj_size INTEGER NOT NULL DEFAULT 0, adj_min INTEGER NOT NULL DEFAULT 0, adj_max INTEGER NOT NULL DEFAULT 0,
    start_time INTEGER NOT NULL DEFAULT 0, events_lost INTEGER NOT NULL DEFAULT 0,
    buffers_written INTEGER NOT NULL DEFAULT 0, log_buffers_lost INTEGER NOT NULL DEFAULT 0,
    rt_buffers_lost INTEGER NOT NULL DEFAULT 0, sequence INTEGER NOT NULL DEFAULT 0,
    buffers INTEGER NOT NULL DEFAULT 0, file_number INTEGER NOT NULL DEFAULT 0, full INTEGER NOT NULL DEFAULT 0,
    pending BLOB NOT NULL DEFAULT x'', pending_events INTEGER NOT NULL DEFAULT 0,
    pending_since INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS sessions_log ON sessions(log_folded);
CREATE TABLE IF NOT EXISTS providers(
    id INTEGER PRIMARY KEY, handle INTEGER NOT NULL, guid TEXT NOT NULL, level INTEGER NOT NULL,
    flags INTEGER NOT NULL, UNIQUE (handle, guid));
CREATE INDEX IF NOT EXISTS providers_guid ON providers(guid);
CREATE TABLE IF NOT EXISTS faults(
    id INTEGER PRIMARY KEY, call TEXT NOT NULL, status INTEGER NOT NULL, match BLOB NOT NULL,
    skip INTEGER NOT NULL, times INTEGER, seen INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS faults_call ON faults(call);
)sql";

std::string InitHint(const fs::path& dir) {
    return "make a new machine with: brisquel-sim --machine " + dir.string() + " init";
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool Exists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A machine that cannot be used as it is: what is wrong, and how to make a new one.
MachineError Unusable(const std::string& problem, const fs::path& dir, const char* advice = "") {
    // The bare problem travels beside the full text, so that Open can quote it in another message
    // without the hint.
    return MachineError(problem + "; " + advice + InitHint(dir), MachineError::Kind::Unusable, problem);
}

// Whether this user may write the database file's folder, the file and its write-ahead log files (SQLite
// needs them all to change the database, and the folder to make the log files).
bool WritableByThisUser(const fs::path& file) {
    if (::access(file.parent_path().c_str(), W_OK) != 0)
        return false;
    // The empty suffix stands for the database file itself. A missing file is no obstacle, because
    // the folder check above has shown that it can be made.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path path = file.string() + suffix;
        if (Exists(path) && ::access(path.c_str(), W_OK) != 0)
            return false;
    }
    return true;
}

// There is no init hint here, since this user could not write a new machine in that folder either.
MachineError Unwritable(const fs::path& file, const std::string& detail) {
    const std::string problem = file.filename().string() + ": " + detail;
    return MachineError(file.parent_path().string() + ": cannot be written by this user (" + problem + ")",
                        MachineError::Kind::Unwritable, problem);
}

// A machine's database is small and its transactions few: SQLite's per-connection lookaside buffer and its
// preallocated page cache would cost more memory than they save time. Set before SQLite's first use in the
// process (later the calls are refused and change nothing).
void ConfigureSqliteOnce() {
    // The initialiser of a local static runs once even when threads arrive together, which matters
    // because sqlite3_config is not threadsafe.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        return true;
    }();
    (void)configured;
}

// NOMUTEX leaves locking to the caller, so a connection must not be used by two threads at once.
// NOFOLLOW makes SQLite refuse a path that is a symbolic link.
sqlite3* OpenHandle(const fs::path& file, int flags) {
    ConfigureSqliteOnce();
    sqlite3* handle = nullptr;
    const int result =
        sqlite3_open_v2(file.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the message lives in it,
        // so the text is copied before the close. Without a handle only the result code can be put
        // into words.
        const std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
        sqlite3_close(handle);
        if (!WritableByThisUser(file))
            throw Unwritable(file, message);
        throw Unusable(file.string() + ": cannot be opened (" + message + ")", file.parent_path());
    }
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    sqlite3_extended_result_codes(handle, 1);
    return handle;
}

// Gives 0 when the statement yields no row. The Query ends with the call, so no read stays open
// behind the returned number.
std::int64_t PragmaNumber(Database& database, const char* sql) {
    Query query(database, sql);
    return query.Step() ? query.Int(0) : 0;
}

// A problem's text without the database file's name that begins it, for a message that names the file itself.
std::string WithoutFileName(const std::string& problem, const fs::path& file) {
    // The full path is tried before the bare name, as Unusable messages begin with the one and
    // Unwritable problems with the other: "machine.db: disk full" becomes "disk full".
    for (const std::string& name : {file.string() + ": ", file.filename().string() + ": "}) {
        if (problem.starts_with(name))
            return problem.substr(name.size());
    }
    return problem;
}

// The files a machine of an older version kept, and what its interrupted writes left behind.
bool IsOldMachineFile(const std::string& name) {
    // For example "machine.json.new.12" and "registry.reg.old" match, but "machine.json.bak" does
    // not and is kept.
    for (const char* base : {"machine.json", "registry.reg"}) {
        const std::string b(base);
        if (name == b || name == b + ".old" || name.starts_with(b + ".new."))
            return true;
    }
    return name == "machine.lock";
}

} // namespace

Database Database::Open(const fs::path& dir) {
    const fs::path file = dir / kDatabaseFileName;
    if (!Exists(file)) {
        if (Exists(dir / "machine.json"))
            throw Unusable(dir.string() + " holds a machine of an older version (machine.json, no " +
                               kDatabaseFileName + ")",
                           dir);
        throw Unusable(dir.string() + " holds no machine (no " + kDatabaseFileName + ")", dir);
    }
    // From here the Database owns the handle, so each throw below also closes the connection.
    Database database(OpenHandle(file, SQLITE_OPEN_READWRITE), file);
    std::int64_t application = 0;
    std::int64_t version = 0;
    // SQLite reads the file lazily: one that is no database passes OpenHandle and fails only at
    // these first reads.
    try {
        application = PragmaNumber(database, "PRAGMA application_id");
        version = PragmaNumber(database, "PRAGMA user_version");
    } catch (const MachineError& error) {
        if (error.GetKind() == MachineError::Kind::Unwritable)
            throw;
        throw Unusable(
            file.string() + ": not a machine's database (" + sqlite3_errmsg(database.handle_) + ")", dir);
    }
    // Checked before the format number, because another program's database may carry any
    // user_version. A database that never set an application id reads as 0 and is refused here.
    if (application != kApplicationId)
        throw Unusable(file.string() + ": not a machine's database", dir);
    if (version == kUpgradableSchemaVersion) {
        try {
            UpgradeFromFormat2(database, dir);
        } catch (const MachineError& error) {
            const std::string what = "a machine of format " + std::to_string(version) +
                                     " that could not be upgraded to format " +
                                     std::to_string(kSchemaVersion) + " and is left as it was (" +
                                     WithoutFileName(error.Problem(), file) + ")";
            // Permissions are asked again, so that an upgrade that failed in another way is still
            // reported as Unwritable when this user cannot write the files.
            if (error.GetKind() == MachineError::Kind::Unwritable || !WritableByThisUser(file))
                throw Unwritable(file, what);
            throw Unusable(file.string() + ": " + what, dir);
        }
        // Read again so that the check below judges what the upgrade left, not the number from
        // before it.
        version = PragmaNumber(database, "PRAGMA user_version");
    }
    if (version != kSchemaVersion)
        throw Unusable(file.string() + ": a machine of another version (format " + std::to_string(version) +
                           ", this program reads format " + std::to_string(kSchemaVersion) + ")",
                       dir);
    // This setting belongs to the connection and is not stored in the file, so it is made at each
    // opening; the WAL mode set by Create is stored and needs no repeating.
    database.Execute("PRAGMA synchronous = NORMAL");
    // A count of 0 or 1 runs both statements, and IF NOT EXISTS passes over a table that is
    // already there.
    if (PragmaNumber(database, "SELECT count(*) FROM sqlite_master WHERE name IN ('key_times', 'boots')") !=
        2)
        database.Execute(kLaterSchema);
    return database;
}

Database Database::Create(const fs::path& dir) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error)
        throw MachineError(dir.string() + ": cannot be created: " + error.message());
    // When Open succeeds its connection is returned at once and nothing below runs, so files are
    // removed only after a failure that is not Unwritable.
    try {
        return Open(dir);
    } catch (const MachineError& error) {
        if (error.GetKind() == MachineError::Kind::Unwritable)
            throw; // a new one could not be written either
        // missing, older or damaged: made anew below
    }
    // The side files go with the database, because SQLite could take a log or journal left at
    // these names for the new file's own. The prefix and suffix tests also match longer names,
    // such as "machine.db.new-wal".
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (IsOldMachineFile(name) || name == kDatabaseFileName ||
            (name.starts_with(kDatabaseFileName) &&
             (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal"))))
            fs::remove(it->path(), error);
    }
    const fs::path file = dir / kDatabaseFileName;
    Database database(OpenHandle(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), file);
    // Must come before BEGIN, as SQLite cannot switch to WAL inside a transaction.
    database.Execute("PRAGMA journal_mode = WAL");
    database.Execute("PRAGMA synchronous = NORMAL");
    // The tables and both numbers are committed together, so another process never finds a marked
    // database with half its tables. If a step throws, closing the connection rolls everything
    // back.
    database.Execute("BEGIN IMMEDIATE");
    database.Execute(kSchema);
    database.Execute(kLaterSchema);
    database.Execute(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    database.Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    database.Execute("COMMIT");
    return database;
}

// The statements belong to the handle and move with it. The other map is cleared explicitly, since
// a moved-from map has no guaranteed content and a statement finalized twice would corrupt memory.
Database::Database(Database&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), file_(std::move(other.file_)),
      statements_(std::move(other.statements_)) {
    other.statements_.clear();
}

// Close comes first because the statements held here belong to the connection being replaced. The
// self-check keeps a self-move from closing the handle it should keep.
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        file_ = std::move(other.file_);
        statements_ = std::move(other.statements_);
        other.statements_.clear();
    }
    return *this;
}

Database::~Database() {
    Close();
}

// Statements are finalized before the close, as one left over would keep the connection alive
// inside SQLite. Both members end up empty, so the destructor may run after Abandon without
// closing twice.
void Database::Close() noexcept {
    for (auto& [sql, statement] : statements_)
        sqlite3_finalize(statement);
    statements_.clear();
    if (handle_ != nullptr)
        sqlite3_close_v2(handle_);
    handle_ = nullptr;
}

// The key is the pointer, not the text: a buffer reused for other SQL would get the old statement
// back. Only the first statement in sql is compiled, so texts with several belong in Execute.
sqlite3_stmt* Database::Statement(const char* sql) {
    const auto it = statements_.find(sql);
    if (it != statements_.end())
        return it->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(handle_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        Fail("cannot be read");
    statements_.emplace(sql, statement);
    return statement;
}

// Runs the statements in order and stops at the first failure; those before it stay in effect
// unless a transaction around them is rolled back.
void Database::Execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(handle_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message can be freed unread, because Fail takes the same text from the connection.
        sqlite3_free(message);
        Fail("cannot be changed");
    }
}

void Database::ExecuteCached(const char* sql) {
    sqlite3_stmt* statement = Statement(sql);
    const int result = sqlite3_step(statement);
    // Reset at once, so that the cached statement is ready for its next use even when Fail throws
    // below.
    sqlite3_reset(statement);
    if (result != SQLITE_DONE && result != SQLITE_ROW)
        Fail("cannot be changed");
}

void Database::Abandon() noexcept {
    if (handle_ != nullptr) {
        int persist = 1; // the write-ahead log is not deleted by its name on closing
        sqlite3_file_control(handle_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    Close();
}

// An existing database at file is overwritten by the copy.
void Database::BackupTo(const fs::path& file) {
    sqlite3* target = nullptr;
    int result = sqlite3_open_v2(
        file.c_str(), &target,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", handle_, "main");
        if (backup == nullptr) {
            result = sqlite3_errcode(target);
        } else {
            result = sqlite3_backup_step(backup, -1); // every page in one step: one snapshot
            sqlite3_backup_finish(backup);
            // SQLITE_DONE means that all pages were copied, but finishing can still fail; that
            // error is kept on the target, whose code is SQLITE_OK when all went well.
            result = result == SQLITE_DONE ? sqlite3_errcode(target) : result;
        }
    }
    const std::string message = target ? sqlite3_errmsg(target) : sqlite3_errstr(result);
    sqlite3_close_v2(target);
    if (result != SQLITE_OK)
        throw MachineError(file.string() + ": cannot be written (" + message + ")");
}

// The result is ignored because SQLite may already have rolled back by itself, after a full disk
// for instance, and ROLLBACK then fails for want of a transaction.
void Database::Rollback() noexcept {
    sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Call it before anything else uses the connection, or the message will be that of a later call.
// Missing write access wins over what, even for a failed read.
void Database::Fail(const std::string& what) const {
    if (!WritableByThisUser(file_))
        throw Unwritable(file_, sqlite3_errmsg(handle_));
    throw Unusable(file_.string() + ": " + what + " (" + sqlite3_errmsg(handle_) + ")", file_.parent_path(),
                   "if it is damaged, ");
}

// Counts the rows of the latest INSERT, UPDATE or DELETE; other statements leave the number as it
// was.
std::int64_t Database::Changes() const {
    return sqlite3_changes64(handle_);
}

Query::Query(Database& database, const char* sql)
    : database_(database), statement_(database.Statement(sql)) {}

// Without the reset a half-read statement would keep its read open and refuse new bindings.
// Clearing sets the parameters to NULL, so that no value carries over into the next run.
Query::~Query() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

Query& Query::Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary may be passed.
Query& Query::BindBlob(int index, std::string_view bytes) {
    // an empty blob, not NULL, also for an empty text
    sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
}

// An empty vector may have a null data pointer; BindBlob replaces it, so the column still gets an
// empty blob.
Query& Query::BindBytes(int index, const std::vector<std::uint8_t>& bytes) {
    return BindBlob(index, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// SQLite never treats a text and a blob as equal, so a value stored with BindBlob must be looked
// up with BindBlob too.
Query& Query::BindText(int index, std::string_view text) {
    sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Query& Query::BindNull(int index) {
    sqlite3_bind_null(statement_, index);
    return *this;
}

// After false the caller should stop: another step would start the statement again from its
// beginning.
bool Query::Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    database_.Fail(sqlite3_stmt_readonly(statement_) ? "cannot be read" : "cannot be changed");
}

void Query::Run() {
    while (Step()) {
    }
}

// NULL reads as 0; IsNull tells the two apart.
std::int64_t Query::Int(int column) const {
    return sqlite3_column_int64(statement_, column);
}

// Ask before reading the column in another type, as SQLite leaves the type undefined after a
// conversion.
bool Query::IsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// The bytes are copied because SQLite's pointer lasts only until the next step or reset. SQLite
// gives a null pointer for an empty blob as for NULL, so both become an empty string.
std::string Query::Blob(int column) const {
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

std::vector<std::uint8_t> Query::Bytes(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

} // namespace machine
