#include "platform/sim/Sessions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/sim/WindowsPaths.h"

namespace platform::sim {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kModeAppend = 0x4;
constexpr std::string_view kGlobalLoggerKey = "System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";
constexpr std::string_view kDefaultGlobalLoggerFile =
    "C:\\Windows\\System32\\LogFiles\\WMI\\GlobalLogger.etl";

bool ModesAreValid(const StartRequest& request) {
    const std::uint32_t mode = request.logFileMode;
    const int fileModes = ((mode & kEventTraceFileModeSequential) ? 1 : 0) +
                          ((mode & kEventTraceFileModeCircular) ? 1 : 0) +
                          ((mode & kEventTraceFileModeNewFile) ? 1 : 0);
    if (fileModes > 1)
        return false;
    if ((mode & kModeAppend) &&
        (mode & (kEventTraceRealTimeMode | kEventTraceFileModeCircular | kEventTraceFileModeNewFile)))
        return false;
    if ((mode & (kEventTraceFileModeCircular | kEventTraceFileModeNewFile)) &&
        (request.maximumFileSize == 0 || request.logFileName.empty()))
        return false;
    if ((mode & kEventTraceFileModeNewFile) && request.logFileName.find("%d") == std::string::npos)
        return false;
    return true;
}

Status CreateLogFile(const fs::path& machineDir, std::string name, std::uint32_t mode) {
    if (mode & kEventTraceFileModeNewFile) {
        const std::size_t at = name.find("%d");
        name = name.substr(0, at) + "1" + name.substr(at + 2);
    }
    fs::path host;
    if (const Status status = ResolveWindowsPath(machineDir, name, &host); status != kSuccess)
        return status;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | ((mode & kModeAppend) ? 0 : O_TRUNC);
    const int fd = ::open(host.c_str(), flags, 0644);
    if (fd < 0)
        return errno == ENOENT ? kErrorPathNotFound : kErrorAccessDenied;
    ::close(fd);
    return kSuccess;
}

std::uint32_t DwordOr(const Registry& registry, std::string_view key, std::string_view name,
                      std::uint32_t fallback) {
    const RegValue* value = registry.FindValue(key, name);
    if (value == nullptr || value->type != kRegDword || value->data.size() != 4)
        return fallback;
    return value->data[0] | (value->data[1] << 8) | (value->data[2] << 16) |
           (static_cast<std::uint32_t>(value->data[3]) << 24);
}

} // namespace

SessionInfo* FindSessionByName(MachineData& data, std::string_view name) {
    const auto it = std::find_if(data.sessions.begin(), data.sessions.end(),
                                 [&](const SessionInfo& s) { return EqualsFolded(s.name, name); });
    return it == data.sessions.end() ? nullptr : &*it;
}

SessionInfo* FindSessionByHandle(MachineData& data, TraceHandle handle) {
    const auto it = std::find_if(data.sessions.begin(), data.sessions.end(),
                                 [&](const SessionInfo& s) { return s.handle == handle; });
    return it == data.sessions.end() ? nullptr : &*it;
}

Status StartSession(Transaction& transaction, const StartRequest& request, TraceHandle* handle) {
    MachineData& data = transaction.Data();
    if (request.name.empty())
        return kErrorInvalidParameter;
    if (FindSessionByName(data, request.name) != nullptr)
        return kErrorAlreadyExists;
    if (data.sessions.size() >= kMaxSessions)
        return kErrorNoSystemResources;
    if (!ModesAreValid(request))
        return kErrorInvalidParameter;
    if (!request.logFileName.empty()) {
        for (const auto& other : data.sessions) {
            if (EqualsFolded(other.logFileName, request.logFileName))
                return kErrorBadPathname;
        }
        if (const Status status = CreateLogFile(transaction.Dir(), request.logFileName, request.logFileMode);
            status != kSuccess)
            return status;
    }
    SessionInfo session;
    session.name = request.name;
    session.handle = EqualsFolded(request.name, kGlobalLoggerName) ? kGlobalLoggerHandle : data.nextHandle++;
    session.logFileName = request.logFileName;
    session.logFileMode = request.logFileMode;
    session.maximumFileSize = request.maximumFileSize;
    session.flushTimer = request.flushTimer;
    session.bufferSize = request.bufferSize;
    session.enableFlags = request.enableFlags;
    data.sessions.push_back(std::move(session));
    transaction.DataChanged();
    *handle = data.sessions.back().handle;
    return kSuccess;
}

Status StopSession(MachineData& data, std::string_view name) {
    const auto it = std::find_if(data.sessions.begin(), data.sessions.end(),
                                 [&](const SessionInfo& s) { return EqualsFolded(s.name, name); });
    if (it == data.sessions.end())
        return kErrorWmiInstanceNotFound;
    data.sessions.erase(it);
    return kSuccess;
}

Status EnableProvider(MachineData& data, SessionInfo& session, bool enable, const Guid& guid,
                      std::uint32_t level, std::uint32_t flags) {
    const auto it = std::find_if(session.providers.begin(), session.providers.end(),
                                 [&](const ProviderInfo& p) { return p.guid == guid; });
    if (!enable) {
        if (it == session.providers.end())
            return kErrorWmiAlreadyDisabled;
        session.providers.erase(it);
        return kSuccess;
    }
    if (it != session.providers.end()) {
        it->level = level;
        it->flags = flags;
        return kSuccess;
    }
    const auto sessionsWithIt =
        std::count_if(data.sessions.begin(), data.sessions.end(), [&](const SessionInfo& s) {
            return std::any_of(s.providers.begin(), s.providers.end(),
                               [&](const ProviderInfo& p) { return p.guid == guid; });
        });
    if (static_cast<std::size_t>(sessionsWithIt) >= kMaxSessionsPerProvider)
        return kErrorNoSystemResources;
    session.providers.push_back({guid, level, flags});
    return kSuccess;
}

Status BootMachine(Transaction& transaction) {
    MachineData& data = transaction.Data();
    const Registry& registry = transaction.Reg();
    data.sessions.clear();
    transaction.DataChanged();
    if (!registry.KeyExists(kGlobalLoggerKey) || DwordOr(registry, kGlobalLoggerKey, "Start", 0) != 1)
        return kSuccess;

    StartRequest request;
    request.name = kGlobalLoggerName;
    const RegValue* fileName = registry.FindValue(kGlobalLoggerKey, "FileName");
    if (fileName != nullptr && (fileName->type == kRegSz || fileName->type == 2)) {
        request.logFileName.assign(fileName->data.begin(), fileName->data.end());
        request.logFileName.resize(std::min(request.logFileName.find('\0'), request.logFileName.size()));
    }
    if (request.logFileName.empty()) {
        request.logFileName = kDefaultGlobalLoggerFile;
        std::error_code ignored; // Windows' own log folder always exists
        fs::create_directories(transaction.Dir() / "drive_c" / "Windows" / "System32" / "LogFiles" / "WMI",
                               ignored);
    }
    request.logFileMode = DwordOr(registry, kGlobalLoggerKey, "LogFileMode", 0);
    request.maximumFileSize = DwordOr(registry, kGlobalLoggerKey, "MaxFileSize", 0);
    request.flushTimer = DwordOr(registry, kGlobalLoggerKey, "FlushTimer", 0);
    request.bufferSize = DwordOr(registry, kGlobalLoggerKey, "BufferSize", 0);
    request.enableFlags = DwordOr(registry, kGlobalLoggerKey, "EnableKernelFlags", 0);
    TraceHandle handle = 0;
    if (const Status status = StartSession(transaction, request, &handle); status != kSuccess)
        return status;

    SessionInfo& session = data.sessions.back();
    const std::string prefix = std::string(kGlobalLoggerKey) + "\\";
    for (const RegKey* key : registry.Keys()) {
        if (key->path.size() <= prefix.size() || !EqualsFolded(key->path.substr(0, prefix.size()), prefix))
            continue;
        const std::string name = key->path.substr(prefix.size());
        if (name.find('\\') != std::string::npos)
            continue;
        const auto guid = GuidFromString(name);
        if (!guid)
            continue;
        EnableProvider(data, session, true, *guid, DwordOr(registry, key->path, "Level", 0),
                       DwordOr(registry, key->path, "Flags", 0));
    }
    return kSuccess;
}

} // namespace platform::sim
