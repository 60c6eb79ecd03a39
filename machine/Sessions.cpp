/*
 * Runs the life of trace sessions on top of the database rows, answering with Windows status
 * codes. A start goes through RecordStart inside the caller's transaction, then, after the commit,
 * through FinishStart, which opens a transaction of its own only to undo the start. BootMachine
 * takes the same path for the Global Logger by way of RecordBoot, and notes the result in the
 * boots table. Flushes and stops load the session's LogState from its row, let a SessionLog write
 * the buffer, and store or drop the row afterwards. No state is kept between calls outside the
 * database and the log files.
 */
#include "machine/Sessions.h"

#include <algorithm>

#include "machine/Drivers.h"
#include "machine/RegistryRows.h"
#include "machine/SessionLog.h"
#include "machine/StateRows.h"
#include "machine/TraceLog.h"
#include "machine/WindowsPaths.h"

namespace machine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultGlobalLoggerFolder = "C:\\Windows\\System32\\LogFiles\\WMI";
constexpr std::string_view kDefaultGlobalLoggerFile =
    "C:\\Windows\\System32\\LogFiles\\WMI\\GlobalLogger.etl";

// Tells whether the log file mode bits go together, and whether the maximum size and the file name
// they rely on are there. Real time without a log file passes, and so does a mode of 0.
bool ModesAreValid(const SessionInfo& request) {
    const std::uint32_t mode = request.logFileMode;
    const int fileModes = ((mode & kEventTraceFileModeSequential) ? 1 : 0) +
                          ((mode & kEventTraceFileModeCircular) ? 1 : 0) +
                          ((mode & kEventTraceFileModeNewFile) ? 1 : 0);
    if (fileModes > 1)
        return false;
    // Append goes with sequential mode or stands alone; it is refused with real time and with the
    // two modes that wrap or change files.
    if ((mode & kEventTraceFileModeAppend) &&
        (mode & (kEventTraceRealTimeMode | kEventTraceFileModeCircular | kEventTraceFileModeNewFile)))
        return false;
    // Both modes act on reaching the maximum size, so a size of 0 would leave them no point to
    // wrap or to begin the next file.
    if ((mode & (kEventTraceFileModeCircular | kEventTraceFileModeNewFile)) &&
        (request.maximumFileSize == 0 || request.logFileName.empty()))
        return false;
    // Without "%d" each file of the series would get the same name.
    if ((mode & kEventTraceFileModeNewFile) && request.logFileName.find("%d") == std::string::npos)
        return false;
    return true;
}

bool IsWindows2000(const MachineOptions& options) {
    return options.windowsMajor == 5 && options.windowsMinor == 0;
}

} // namespace

// A request of all zeros gives 64 KB buffers, a minimum of 2 * 2 = 4 and a maximum of 4 + 20 = 24.
// A buffer size of 2 becomes 4; 2000 becomes 1024 on Windows 6.1 but stays 2000 from 6.2 on.
SessionStatistics AdjustedBuffers(const SessionInfo& request, const MachineOptions& options) {
    SessionStatistics adjusted;
    const bool windows8 =
        options.windowsMajor > 6 || (options.windowsMajor == 6 && options.windowsMinor >= 2);
    const std::uint32_t largest = windows8 ? 16384 : 1024;
    adjusted.bufferSize =
        request.bufferSize == 0 ? 64 : std::clamp<std::uint32_t>(request.bufferSize, 4, largest);
    adjusted.minimumBuffers = std::max(request.minimumBuffers, 2 * kProcessors);
    // The minimum used here is the adjusted one: a request for at most 3 buffers still gets 4.
    adjusted.maximumBuffers = request.maximumBuffers == 0
                                  ? adjusted.minimumBuffers + 20
                                  : std::max(request.maximumBuffers, adjusted.minimumBuffers);
    adjusted.numberOfBuffers = adjusted.minimumBuffers;
    adjusted.freeBuffers = adjusted.minimumBuffers;
    return adjusted;
}

// The order of the checks decides the status when several fail: a name already in use gives 183
// even when the session limit is reached too. The checks only read, so a refused start leaves the
// rows as they were.
Status RecordStart(Transaction& t, const SessionInfo& request, StartedSession* started) {
    if (request.name.empty())
        return kErrorInvalidParameter;
    if (FindSessionByName(t, request.name))
        return kErrorAlreadyExists;
    const MachineOptions options = ReadOptions(t);
    // The count does not include the session being started, so with 64 rows present the next start
    // is refused.
    if (CountSessions(t) >= (IsWindows2000(options) ? kMaxSessionsWindows2000 : kMaxSessions))
        return kErrorNoSystemResources;
    if (!ModesAreValid(request))
        return kErrorInvalidParameter;
    // Stays empty for a session without a log file, which also skips the search for another writer
    // of the same file.
    std::string logFolded;
    if (!request.logFileName.empty()) {
        if (IsNetworkPath(request.logFileName))
            return kErrorBadNetpath;
        if (const Status status = CanonicalWindowsPath(request.logFileName, &logFolded); status != kSuccess)
            return status;
        if (LogFileInUse(t, logFolded))
            return kErrorBadPathname;
    }
    SessionInfo& session = started->session;
    session = request;
    // The copied request may carry providers, but a new session starts with none enabled. The
    // sizes asked for stay in the session's own fields, and the adjusted ones go to its
    // statistics.
    session.providers.clear();
    session.statistics = AdjustedBuffers(request, options);
    started->startTime = FileTimeNow();
    // A name that equals the Global Logger's in any case gets that session's fixed handle instead
    // of the next free number.
    const auto inserted = InsertSession(t, session, logFolded, started->startTime,
                                        EqualsFolded(request.name, kGlobalLoggerName));
    if (!inserted)
        return kErrorNoSystemResources;
    session.handle = *inserted;
    return kSuccess;
}

// The transaction of RecordStart must be committed before this call, because undoing the start
// opens another one on the same machine.
Status FinishStart(const fs::path& machineDir, const StartedSession& started) {
    const SessionInfo& session = started.session;
    if (session.logFileName.empty())
        return kSuccess;
    // A new-file series begins with number 1, the same number InsertSession stores in the row; the
    // other modes use 0.
    const std::uint32_t first = (session.logFileMode & kEventTraceFileModeNewFile) ? 1 : 0;
    Status status = CreateTraceLogFile(machineDir, session, first, started.startTime);
    // a log file that names a missing file in a missing folder: Windows says the path is not found
    if (status == kErrorFileNotFound)
        status = kErrorPathNotFound;
    // Taking the row away frees the name, the log file path and the place among the sessions, so
    // the caller can try the start again.
    if (status != kSuccess) {
        Transaction t(machineDir);
        DeleteSession(t, session.handle);
        t.Commit();
    }
    return status;
}

// Reads the state, lets the log write its buffer and stores the state that results. Without
// pending events neither the log file nor the row is touched.
void FlushSession(Transaction& t, const SessionInfo& session) {
    LogState state = ReadLogState(t, session.handle);
    if (state.pendingEvents == 0)
        return;
    SessionLog log(t.Dir(), session, std::move(state));
    log.Flush();
    // The state was moved into the log, so the current one has to come from there. Skipping this
    // write would leave the flushed events pending in the row, and the next flush would write them
    // a second time.
    WriteLogState(t, session.handle, log.State());
}

// The handles are collected before the first flush, so the search is over when the flushes begin
// to change the rows it reads.
bool FlushDueBuffers(Transaction& t) {
    const std::vector<TraceHandle> due = SessionsWithDueBuffers(t, SteadyNow());
    for (const TraceHandle handle : due) {
        // The session is read again by its handle, and one that is no longer there is passed over.
        if (const auto session = FindSessionByHandle(t, handle))
            FlushSession(t, *session);
    }
    return !due.empty();
}

Status StopSession(Transaction& t, std::string_view name) {
    const auto session = FindSessionByName(t, name);
    if (!session)
        return kErrorWmiInstanceNotFound;
    // This must come before the delete: the partly filled buffer is kept in the session's row and
    // would go with it. A buffer that cannot be written does not keep the session from stopping.
    FlushSession(t, *session);
    DeleteSession(t, session->handle);
    return kSuccess;
}

// A disable looks only at the session and the GUID and ignores level and flags. An enable looks up
// the current holder first, since both the waiting enable and the takeover depend on it.
Status EnableProvider(Transaction& t, TraceHandle session, bool enable, const Guid& guid, std::uint32_t level,
                      std::uint32_t flags) {
    if (!enable) {
        if (!FindProvider(t, session, guid))
            return kErrorWmiAlreadyDisabled;
        DeleteProvider(t, session, guid);
        return kSuccess;
    }
    const auto holder = FindProviderHolder(t, guid);
    // For example, an unregistered provider enabled with level 3 accepts the same enable again,
    // but level 4 gives 1, from whichever session it comes.
    if (!IsRegistered(t, guid)) {
        if (IsWindows2000(ReadOptions(t)))
            return kErrorWmiGuidNotFound;
        // the enable waits for the provider to register; a second one may not change it
        if (holder && (holder->provider.level != level || holder->provider.flags != flags))
            return kErrorInvalidFunction;
    }
    // PutProvider replaces only a row with the same handle and GUID, so without this delete the
    // old session would keep its row and two sessions would hold the provider.
    if (holder && holder->session != session)
        DeleteProvider(t, holder->session, guid); // the later session takes the provider
    PutProvider(t, session, {guid, level, flags});
    return kSuccess;
}

// A null `only` means that every subkey counts. Nothing happens when the Global Logger session has
// no row.
void EnableGlobalLoggerProviders(Transaction& t, const std::vector<Guid>* only) {
    if (!FindSessionByHandle(t, kGlobalLoggerHandle))
        return;
    const std::string prefix = std::string(kGlobalLoggerKey) + "\\";
    for (const RegKey& sub : ReadKeys(t, kGlobalLoggerKey, false)) {
        // Keeps direct subkeys: a path no longer than the prefix is the key itself, and a further
        // backslash after the prefix marks a deeper key.
        if (sub.path.size() <= prefix.size() || sub.path.find('\\', prefix.size()) != std::string::npos)
            continue;
        const auto guid = GuidFromString(sub.path.substr(prefix.size()));
        if (!guid || (only != nullptr && std::find(only->begin(), only->end(), *guid) == only->end()))
            continue;
        // A provider already held is passed over even when the Global Logger holds it, so a
        // repeated call does not reset a level or flags changed since.
        if (!IsRegistered(t, *guid) || FindProviderHolder(t, *guid))
            continue;
        // The value names match in any case, and a value that is absent counts as 0.
        std::optional<RegValue> level;
        std::optional<RegValue> flags;
        for (const auto& entry : sub.values) {
            if (EqualsFolded(entry.name, "Level"))
                level = entry.value;
            else if (EqualsFolded(entry.name, "Flags"))
                flags = entry.value;
        }
        PutProvider(t, kGlobalLoggerHandle, {*guid, DwordValueOr(level, 0), DwordValueOr(flags, 0)});
    }
}

// The sessions are dropped whatever the registry says, and stay dropped when the Global Logger's
// start is refused.
Status RecordBoot(Transaction& t, StartedSession* started, bool* recorded) {
    *recorded = false;
    DeleteAllSessions(t);
    const auto key = FindKey(t, kGlobalLoggerKey);
    if (!key || DwordValueOr(FindValue(t, *key, "Start"), 0) != 1)
        return kSuccess;

    SessionInfo request;
    request.name = kGlobalLoggerName;
    const auto fileName = FindValue(t, *key, "FileName");
    // Type 2 is REG_EXPAND_SZ; its text is taken as it stands, without expanding variables.
    if (fileName && (fileName->type == kRegSz || fileName->type == 2)) {
        request.logFileName.assign(fileName->data.begin(), fileName->data.end());
        // Cuts the text at its first zero. Without a zero, find gives npos and the smaller of the
        // two, the full length, leaves the text whole.
        request.logFileName.resize(std::min(request.logFileName.find('\0'), request.logFileName.size()));
    }
    if (request.logFileName.empty())
        request.logFileName = kDefaultGlobalLoggerFile;
    request.logFileMode = DwordValueOr(FindValue(t, *key, "LogFileMode"), 0);
    request.maximumFileSize = DwordValueOr(FindValue(t, *key, "MaxFileSize"), 0);
    request.flushTimer = DwordValueOr(FindValue(t, *key, "FlushTimer"), 0);
    request.bufferSize = DwordValueOr(FindValue(t, *key, "BufferSize"), 0);
    request.minimumBuffers = DwordValueOr(FindValue(t, *key, "MinimumBuffers"), 0);
    request.maximumBuffers = DwordValueOr(FindValue(t, *key, "MaximumBuffers"), 0);
    request.enableFlags = DwordValueOr(FindValue(t, *key, "EnableKernelFlags"), 0);
    if (const Status status = RecordStart(t, request, started); status != kSuccess)
        return status;
    *recorded = true;
    // Has to follow RecordStart, because the session's row must exist before providers can enable
    // themselves in it.
    EnableGlobalLoggerProviders(t, nullptr);
    return kSuccess;
}

namespace {

// The fixed id keeps a single row, so each write replaces the boot noted before.
void WriteLastBoot(Transaction& t, const BootRecord& boot) {
    Query query(t.Db(), "INSERT OR REPLACE INTO boots(id, time, armed, status) VALUES (1, ?1, ?2, ?3)");
    query.Bind(1, static_cast<std::int64_t>(boot.time)).Bind(2, boot.armed).Bind(3, boot.status);
    query.Run();
}

} // namespace

std::optional<BootRecord> ReadLastBoot(Transaction& t) {
    Query query(t.Db(), "SELECT time, armed, status FROM boots WHERE id = 1");
    if (!query.Step())
        return std::nullopt;
    return BootRecord{static_cast<std::uint64_t>(query.Int(0)), query.Int(1) != 0,
                      static_cast<Status>(query.Int(2))};
}

// The boot record is written with the session changes in one transaction, and once more if the log
// file then fails.
Status BootMachine(const fs::path& dir) {
    StartedSession started;
    bool recorded = false;
    Status status = kSuccess;
    BootRecord boot{FileTimeNow(), false, kSuccess};
    {
        Transaction t(dir);
        status = RecordBoot(t, &started, &recorded);
        // A start that was tried counts as armed even when refused: "Start" of 1 with modes that
        // do not go together gives recorded false, status 87 and armed true.
        boot.armed = recorded || status != kSuccess;
        boot.status = status;
        WriteLastBoot(t, boot);
        t.Commit();
    }
    if (!recorded)
        return status;
    // Has to precede FinishStart, which creates the file in that folder. A log file of another
    // name gets no folder made here.
    if (started.session.logFileName == kDefaultGlobalLoggerFile)
        CreateMachineFolders(dir, kDefaultGlobalLoggerFolder); // Windows' own log folder always exists
    status = FinishStart(dir, started);
    // FinishStart has already removed the session, and this replaces the success noted earlier
    // with the file's status; armed stays true.
    if (status != kSuccess) {
        Transaction t(dir);
        boot.status = status;
        WriteLastBoot(t, boot);
        t.Commit();
    }
    return status;
}

} // namespace machine
