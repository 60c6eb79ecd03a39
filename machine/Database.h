// The machine's database file (machine.db, SQLite): opening it, creating it with its tables, and running
// statements on it. Every failure becomes a MachineError that names the file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "machine/Types.h"

namespace machine {

inline constexpr const char* kDatabaseFileName = "machine.db";
// Raised whenever the tables change. A machine of format 2 is upgraded when it is opened (FormatUpgrade.h);
// one of another version is refused and made anew with init.
inline constexpr int kSchemaVersion = 3;

// The one owner of an open database connection, with the statements prepared on it.
class Database {
public:
    // Opens the machine's database in dir, upgrading a machine of format 2 to this format; throws
    // MachineError when dir holds no machine, a machine of another format, a damaged file or one whose
    // upgrade failed, with the command that makes a new one (or, when this user may not write it, saying so).
    static Database Open(const std::filesystem::path& dir);
    // Makes dir's database new and empty (tables without rows), removing what an older machine left there.
    static Database Create(const std::filesystem::path& dir);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    const std::filesystem::path& File() const { return file_; }
    // The statement for sql, prepared once per connection. sql must be a string literal (cached by address).
    sqlite3_stmt* Statement(const char* sql);
    // Runs statements that return no rows.
    void Execute(const char* sql);
    // Runs one statement that returns no rows, prepared once per connection (BEGIN, COMMIT: each
    // transaction's own); sql must be a string literal.
    void ExecuteCached(const char* sql);
    // Closes a connection whose file has been replaced by a new one at its name: whatever it does on closing
    // stays with its own old files and never touches the new machine's files of the same names.
    void Abandon() noexcept;
    // Ends the open transaction without its changes; never throws.
    void Rollback() noexcept;
    // A MachineError for the connection's last failure.
    [[noreturn]] void Fail(const std::string& what) const;
    std::int64_t Changes() const;
    // Writes a consistent copy of the database, the changes still in its write-ahead log included, as the
    // new file `file` (SQLite's backup API).
    void BackupTo(const std::filesystem::path& file);

private:
    Database(sqlite3* handle, std::filesystem::path file) : handle_(handle), file_(std::move(file)) {}
    void Close() noexcept;

    sqlite3* handle_ = nullptr;
    std::filesystem::path file_;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// One run of a prepared statement: binds its parameters (from 1), steps through its rows, and leaves the
// statement reset for its next use.
class Query {
public:
    Query(Database& database, const char* sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Bind(int index, std::int64_t value);
    Query& BindBlob(int index, std::string_view bytes); // names and paths: the program's bytes, unconverted
    Query& BindBytes(int index, const std::vector<std::uint8_t>& bytes);
    Query& BindText(int index, std::string_view text);
    Query& BindNull(int index);
    // The next row: true, or false when there is none.
    bool Step();
    // Steps to the end.
    void Run();

    std::int64_t Int(int column) const;
    bool IsNull(int column) const;
    std::string Blob(int column) const; // also for TEXT columns
    std::vector<std::uint8_t> Bytes(int column) const;

private:
    Database& database_;
    sqlite3_stmt* statement_;
};

} // namespace machine
