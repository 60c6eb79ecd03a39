#include "machine/FormatUpgrade.h"

#include <string>
#include <utility>
#include <vector>

#include "machine/SessionLog.h"
#include "machine/Sessions.h"
#include "machine/TraceLog.h"
#include "machine/WindowsPaths.h"

namespace machine {

namespace fs = std::filesystem;

namespace {

// The columns format 3 added, with the defaults a format-2 row takes: an empty list of unloaded drivers
// (every installed driver loaded) and a session that has logged nothing yet.
constexpr const char* kAddedColumns = R"sql(
ALTER TABLE machine ADD COLUMN unloaded TEXT NOT NULL DEFAULT '';
ALTER TABLE sessions ADD COLUMN min_buffers INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN max_buffers INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN adj_size INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN adj_min INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN adj_max INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN start_time INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN events_lost INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN buffers_written INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN log_buffers_lost INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN rt_buffers_lost INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN sequence INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN buffers INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN file_number INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN full INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN pending BLOB NOT NULL DEFAULT x'';
ALTER TABLE sessions ADD COLUMN pending_events INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN pending_since INTEGER NOT NULL DEFAULT 0;
)sql";

// A session's log file that the upgrade gave its header, to be taken back when the upgrade fails after all.
struct HeadedFile {
    std::string name; // Windows path
    HeaderWritten written = HeaderWritten::No;
};

void TakeBack(const fs::path& dir, const std::vector<HeadedFile>& files) noexcept {
    for (const HeadedFile& file : files) {
        if (file.written == HeaderWritten::IntoNewFile) {
            RemoveMachineFile(dir, file.name);
        } else if (file.written == HeaderWritten::IntoEmptyFile) {
            UniqueFd emptied; // opening to write empties it again
            OpenMachineFile(dir, file.name, FileAccess::Write, &emptied);
        }
    }
}

std::int64_t SchemaVersion(Database& database) {
    Query query(database, "PRAGMA user_version");
    return query.Step() ? query.Int(0) : 0;
}

// The Windows version, all a session's adjusted buffers depend on.
MachineOptions WindowsVersion(Database& database) {
    Query query(database, "SELECT major, minor FROM machine WHERE id = 1");
    if (!query.Step())
        throw MachineError(database.File().string() + ": damaged: no machine settings");
    MachineOptions options;
    options.windowsMajor = static_cast<std::uint32_t>(query.Int(0));
    options.windowsMinor = static_cast<std::uint32_t>(query.Int(1));
    return options;
}

// The running sessions with the properties format 2 kept (the minimum and maximum numbers of buffers it did
// not: those a start is given when the controller leaves them 0).
std::vector<SessionInfo> Format2Sessions(Database& database) {
    Query query(database, "SELECT handle, name, log_file, mode, max_size, flush, buffer_size, flags "
                          "FROM sessions ORDER BY id");
    std::vector<SessionInfo> sessions;
    while (query.Step()) {
        SessionInfo session;
        session.handle = static_cast<TraceHandle>(query.Int(0));
        session.name = query.Blob(1);
        session.logFileName = query.Blob(2);
        session.logFileMode = static_cast<std::uint32_t>(query.Int(3));
        session.maximumFileSize = static_cast<std::uint32_t>(query.Int(4));
        session.flushTimer = static_cast<std::uint32_t>(query.Int(5));
        session.bufferSize = static_cast<std::uint32_t>(query.Int(6));
        session.enableFlags = static_cast<std::uint32_t>(query.Int(7));
        sessions.push_back(std::move(session));
    }
    return sessions;
}

} // namespace

void UpgradeFromFormat2(Database& database, const fs::path& dir) {
    std::vector<HeadedFile> headed;
    try {
        database.Execute("BEGIN IMMEDIATE");
        if (SchemaVersion(database) != kUpgradableSchemaVersion) {
            database.Execute("COMMIT"); // another process upgraded it meanwhile
            return;
        }
        database.Execute(kAddedColumns);

        const MachineOptions options = WindowsVersion(database);
        const std::uint64_t startTime = FileTimeNow();
        std::vector<SessionInfo> sessions = Format2Sessions(database);
        for (SessionInfo& session : sessions) {
            session.statistics = AdjustedBuffers(session, options);
            // format 2 compared log files by their letter case only; format 3 by every spelling of the path
            std::string logFolded;
            if (session.logFileName.empty() ||
                CanonicalWindowsPath(session.logFileName, &logFolded) != kSuccess)
                logFolded.clear();
            Query update(database, "UPDATE sessions SET adj_size = ?2, adj_min = ?3, adj_max = ?4, "
                                   "start_time = ?5, file_number = ?6, log_folded = coalesce(?7, log_folded) "
                                   "WHERE handle = ?1");
            update.Bind(1, static_cast<std::int64_t>(session.handle))
                .Bind(2, session.statistics.bufferSize)
                .Bind(3, session.statistics.minimumBuffers)
                .Bind(4, session.statistics.maximumBuffers)
                .Bind(5, static_cast<std::int64_t>(startTime))
                .Bind(6, (session.logFileMode & kEventTraceFileModeNewFile) ? 1 : 0);
            if (logFolded.empty())
                update.BindNull(7);
            else
                update.BindBlob(7, logFolded);
            update.Run();
        }
        // format 2 let several sessions enable one provider; the last to enable it holds it now
        database.Execute(
            "DELETE FROM providers WHERE id NOT IN (SELECT max(id) FROM providers GROUP BY guid)");
        database.Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());

        // Last, while the write lock keeps every other process from logging: a log file that format 2 made
        // empty (or that is gone) gets its header, so that the session's events follow a header as after a
        // start. A file that cannot be written is no reason to fail: its buffers are lost, counted, as those
        // of any log file that cannot be written.
        for (const SessionInfo& session : sessions) {
            if (session.logFileName.empty())
                continue;
            const std::uint32_t first = (session.logFileMode & kEventTraceFileModeNewFile) ? 1 : 0;
            HeadedFile file{LogFileOfNumber(session.logFileName, session.logFileMode, first),
                            HeaderWritten::No};
            HeadEmptyTraceLogFile(dir, session, first, startTime, &file.written);
            if (file.written != HeaderWritten::No)
                headed.push_back(std::move(file));
        }
        database.Execute("COMMIT");
    } catch (...) {
        database.Rollback();
        TakeBack(dir, headed);
        throw;
    }
}

} // namespace machine
