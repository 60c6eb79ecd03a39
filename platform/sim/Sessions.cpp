/*
 * Starts, stops and boots trace sessions in the machine's stored state. A start has two halves:
 * RecordStart checks the request and adds the session inside the caller's transaction, and
 * FinishStart creates the log file after that transaction has been committed and closed, taking
 * the session out again if the file fails. BootMachine runs both halves for the Global Logger,
 * with its settings read from the registry.
 */
#include "platform/sim/Sessions.h"

#include <algorithm>

#include "platform/sim/RegistryRows.h"
#include "platform/sim/StateRows.h"
#include "platform/sim/WindowsPaths.h"

namespace platform::sim {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kModeAppend = 0x4;
constexpr std::string_view kGlobalLoggerKey = "System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";
constexpr std::string_view kDefaultGlobalLoggerFolder = "C:\\Windows\\System32\\LogFiles\\WMI";
constexpr std::string_view kDefaultGlobalLoggerFile =
    "C:\\Windows\\System32\\LogFiles\\WMI\\GlobalLogger.etl";

bool ModesAreValid(const StartRequest& request) {
    const std::uint32_t mode = request.logFileMode;
    // At most one of these three modes may be set; none at all is accepted too.
    const int fileModes = ((mode & kEventTraceFileModeSequential) ? 1 : 0) +
                          ((mode & kEventTraceFileModeCircular) ? 1 : 0) +
                          ((mode & kEventTraceFileModeNewFile) ? 1 : 0);
    if (fileModes > 1)
        return false;
    // Appending goes together with the sequential mode or with none of the file modes.
    if ((mode & kModeAppend) &&
        (mode & (kEventTraceRealTimeMode | kEventTraceFileModeCircular | kEventTraceFileModeNewFile)))
        return false;
    if ((mode & (kEventTraceFileModeCircular | kEventTraceFileModeNewFile)) &&
        (request.maximumFileSize == 0 || request.logFileName.empty()))
        return false;
    // CreateLogFile puts the file's number in place of "%d", so it counts on this test having
    // passed.
    if ((mode & kEventTraceFileModeNewFile) && request.logFileName.find("%d") == std::string::npos)
        return false;
    return true;
}

Status CreateLogFile(const fs::path& machineDir, std::string name, std::uint32_t mode) {
    if (mode & kEventTraceFileModeNewFile) {
        // The first file gets number 1: "trace%d.etl" becomes "trace1.etl". Just the first "%d" is
        // replaced.
        const std::size_t at = name.find("%d");
        name = name.substr(0, at) + "1" + name.substr(at + 2);
    }
    UniqueFd file;
    const Status status = OpenMachineFile(
        machineDir, name, (mode & kModeAppend) ? FileAccess::Append : FileAccess::Write, &file);
    // a log file that names a missing file in a missing folder: Windows says the path is not found
    return status == kErrorFileNotFound ? kErrorPathNotFound : status;
}

std::uint32_t DwordOr(const std::optional<RegValue>& value, std::uint32_t fallback) {
    // A value of the wrong type or size counts as missing. The bytes are read lowest first, so 01
    // 00 00 00 is 1.
    if (!value || value->type != kRegDword || value->data.size() != 4)
        return fallback;
    return value->data[0] | (value->data[1] << 8) | (value->data[2] << 16) |
           (static_cast<std::uint32_t>(value->data[3]) << 24);
}

} // namespace

// The order of the tests decides which error a request with several faults gets: a name in use is
// reported even when the machine is full. *handle is set only on success.
Status RecordStart(Transaction& t, const StartRequest& request, TraceHandle* handle) {
    if (request.name.empty())
        return kErrorInvalidParameter;
    if (FindSessionByName(t, request.name))
        return kErrorAlreadyExists;
    if (CountSessions(t) >= kMaxSessions)
        return kErrorNoSystemResources;
    if (!ModesAreValid(request))
        return kErrorInvalidParameter;
    if (!request.logFileName.empty() && LogFileInUse(t, request.logFileName))
        return kErrorBadPathname;
    SessionInfo session;
    session.name = request.name;
    session.logFileName = request.logFileName;
    session.logFileMode = request.logFileMode;
    session.maximumFileSize = request.maximumFileSize;
    session.flushTimer = request.flushTimer;
    session.bufferSize = request.bufferSize;
    session.enableFlags = request.enableFlags;
    // InsertSession is told whether this is the Global Logger, in any letter case, because handle
    // 1 belongs to that session.
    const auto inserted = InsertSession(t, session, EqualsFolded(request.name, kGlobalLoggerName));
    if (!inserted)
        return kErrorNoSystemResources;
    *handle = *inserted;
    return kSuccess;
}

// Opens a transaction of its own on failure, so the caller's must have ended by now. Until then
// other processes can already see the session.
Status FinishStart(const fs::path& machineDir, const StartRequest& request, TraceHandle handle) {
    if (request.logFileName.empty())
        return kSuccess;
    const Status status = CreateLogFile(machineDir, request.logFileName, request.logFileMode);
    if (status != kSuccess) {
        Transaction t(machineDir);
        DeleteSession(t, handle);
        t.Commit();
    }
    return status;
}

Status StopSession(Transaction& t, std::string_view name) {
    const auto session = FindSessionByName(t, name);
    if (!session)
        return kErrorWmiInstanceNotFound;
    DeleteSession(t, session->handle);
    return kSuccess;
}

Status EnableProvider(Transaction& t, TraceHandle session, bool enable, const core::Guid& guid,
                      std::uint32_t level, std::uint32_t flags) {
    // A provider that is already enabled may be given a new level and flags even at the limit, as
    // the number of its sessions does not grow.
    const bool enabled = FindProvider(t, session, guid).has_value();
    if (!enable) {
        if (!enabled)
            return kErrorWmiAlreadyDisabled;
        DeleteProvider(t, session, guid);
        return kSuccess;
    }
    if (!enabled && CountSessionsWithProvider(t, guid) >= kMaxSessionsPerProvider)
        return kErrorNoSystemResources;
    PutProvider(t, session, {guid, level, flags});
    return kSuccess;
}

Status RecordBoot(Transaction& t, StartRequest* request, TraceHandle* handle, bool* started) {
    *started = false;
    // A boot ends all sessions, whether or not the Global Logger starts afterwards. Success with
    // *started false means that the registry does not ask for it.
    DeleteAllSessions(t);
    const auto key = FindKey(t, kGlobalLoggerKey);
    if (!key || DwordOr(FindValue(t, *key, "Start"), 0) != 1)
        return kSuccess;

    *request = StartRequest{};
    request->name = kGlobalLoggerName;
    const auto fileName = FindValue(t, *key, "FileName");
    if (fileName && (fileName->type == kRegSz || fileName->type == 2)) {
        request->logFileName.assign(fileName->data.begin(), fileName->data.end());
        // Cuts the name at its first zero. Without one, find returns npos and the minimum keeps
        // the whole text.
        request->logFileName.resize(std::min(request->logFileName.find('\0'), request->logFileName.size()));
    }
    if (request->logFileName.empty())
        request->logFileName = kDefaultGlobalLoggerFile;
    request->logFileMode = DwordOr(FindValue(t, *key, "LogFileMode"), 0);
    request->maximumFileSize = DwordOr(FindValue(t, *key, "MaxFileSize"), 0);
    request->flushTimer = DwordOr(FindValue(t, *key, "FlushTimer"), 0);
    request->bufferSize = DwordOr(FindValue(t, *key, "BufferSize"), 0);
    request->enableFlags = DwordOr(FindValue(t, *key, "EnableKernelFlags"), 0);
    if (const Status status = RecordStart(t, *request, handle); status != kSuccess)
        return status;
    *started = true;

    const std::string prefix = std::string(kGlobalLoggerKey) + "\\";
    for (const RegKey& sub : ReadKeys(t, kGlobalLoggerKey, false)) {
        // ReadKeys also returns the key itself and deeper levels. The first test drops the key,
        // whose path is shorter than the prefix, and the second drops paths with another backslash
        // after it, which leaves the direct subkeys.
        if (sub.path.size() <= prefix.size() || sub.path.find('\\', prefix.size()) != std::string::npos)
            continue;
        const auto guid = core::GuidFromString(sub.path.substr(prefix.size()));
        if (!guid)
            continue;
        std::optional<RegValue> level;
        std::optional<RegValue> flags;
        for (const auto& entry : sub.values) {
            if (EqualsFolded(entry.name, "Level"))
                level = entry.value;
            else if (EqualsFolded(entry.name, "Flags"))
                flags = entry.value;
        }
        // The status is not looked at, so a provider that cannot be enabled does not stop the
        // boot.
        EnableProvider(t, *handle, true, *guid, DwordOr(level, 0), DwordOr(flags, 0));
    }
    return kSuccess;
}

Status BootMachine(const fs::path& dir) {
    StartRequest request;
    TraceHandle handle = 0;
    bool started = false;
    Status status = kSuccess;
    {
        Transaction t(dir);
        status = RecordBoot(t, &request, &handle, &started);
        // Committed even when the start failed, because the old sessions are gone in either case.
        // The block then ends the transaction, as FinishStart may need one.
        t.Commit();
    }
    if (!started)
        return status;
    // Only the default file gets its folder made. With another name a missing folder makes
    // FinishStart fail and remove the session.
    if (request.logFileName == kDefaultGlobalLoggerFile)
        CreateMachineFolders(dir, kDefaultGlobalLoggerFolder); // Windows' own log folder always exists
    return FinishStart(dir, request, handle);
}

} // namespace platform::sim
