/*
 * Answers questions about the running system: the caller's rights, a trace session, the global
 * logger's registry key, the last boot, and files and disks. It only queries, and a failed query
 * comes back as an empty, default or absent result instead of an error. Registry reads go through
 * OpenKey and ValuesOf, and provider and log file details through the free functions above the
 * methods. Trace functions that older systems lack are looked up by name at run time, so that the
 * program still loads there. LastBootOfSystem builds on Session and, when no session runs, on the
 * same registry values that GlobalLogger reports.
 */
#include "tools/brisquel-ctl-win/Win32Host.h"

#include <windows.h>

#include <evntrace.h>
// Platform.h declares the program's call by Win32's name; the header's macro would rename it.
#undef RegQueryInfoKey

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace ctl {
namespace {

// Bytes set aside for each of the two names that follow the properties block in Session: the
// session's name, then the log file's.
constexpr std::size_t kNameArea = 1024;
const char* const kKeyValues[] = {"Start", "FileName", "FlushTimer", "EnableKernelFlags"};
const char* const kSubkeyValues[] = {"Flags", "Level"};

// An open registry key, closed when it goes.
class OpenKey {
public:
    // A key that cannot be opened, for whatever reason, leaves a null handle, so callers must test
    // Get() before they use it.
    OpenKey(HKEY parent, const std::string& path) {
        if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    // Not copyable, since two owners would close the same handle twice.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key_)
            RegCloseKey(key_);
    }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Reads the named values in the order of the list. A value that is missing or cannot be read is
// left out, so the result may be shorter than the list and must be searched by name, not by
// position.
template <std::size_t N>
std::vector<RegistryValue> ValuesOf(HKEY key, const char* const (&names)[N]) {
    std::vector<RegistryValue> values;
    for (const char* name : names) {
        DWORD type = 0;
        DWORD size = 0;
        // Without a buffer the call reports only the type and the size in bytes, which sizes the
        // buffer for the second call.
        if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            continue;
        RegistryValue value{name, type, std::vector<std::uint8_t>(size)};
        // The value may change between the two calls: one that has grown no longer fits, fails
        // here and is left out.
        if (RegQueryValueExA(key, name, nullptr, &type, value.data.data(), &size) != ERROR_SUCCESS)
            continue;
        // The second call sets the size to what it really wrote, so a value that has shrunk keeps
        // no trailing zeros from the first size.
        value.data.resize(size);
        values.push_back(std::move(value));
    }
    return values;
}

GUID ToWindowsGuid(const core::Guid& guid) {
    GUID result;
    // The byte copy below needs both types to have the same size; this stops the build if they
    // ever differ.
    static_assert(sizeof result == sizeof guid);
    std::memcpy(&result, &guid, sizeof result);
    return result;
}

using EnumerateTraceGuidsExFunction = ULONG(WINAPI*)(TRACE_QUERY_INFO_CLASS, PVOID, ULONG, PVOID, ULONG,
                                                     PULONG);

// EnumerateTraceGuidsEx exists from Windows 6.0 on; null before.
EnumerateTraceGuidsExFunction EnumerateTraceGuidsExOfSystem() {
    // This gives the handle of the already loaded library without adding a reference, so there is
    // nothing to release.
    const HMODULE advapi = GetModuleHandleA("advapi32");
    return advapi ? reinterpret_cast<EnumerateTraceGuidsExFunction>(
                        reinterpret_cast<void*>(GetProcAddress(advapi, "EnumerateTraceGuidsEx")))
                  : nullptr;
}

// The sessions that have the provider enabled, as the system reports them.
std::vector<TRACE_ENABLE_INFO> EnableInfoOf(EnumerateTraceGuidsExFunction enumerate,
                                            const core::Guid& provider) {
    GUID guid = ToWindowsGuid(provider);
    std::vector<std::uint8_t> buffer(4096);
    ULONG needed = 0;
    ULONG status = ERROR_INSUFFICIENT_BUFFER;
    // The size needed can grow between two calls as sessions enable the provider, so a buffer that
    // is too small is enlarged and tried again, four calls at most.
    for (int attempt = 0; attempt < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        status = enumerate(TraceGuidQueryInfo, &guid, sizeof guid, buffer.data(),
                           static_cast<ULONG>(buffer.size()), &needed);
        if (status == ERROR_INSUFFICIENT_BUFFER)
            buffer.resize(needed);
    }
    std::vector<TRACE_ENABLE_INFO> result;
    // From here on, needed is the number of bytes the system filled in, and the bounds checks
    // below use it instead of the buffer's size.
    if (status != ERROR_SUCCESS || needed < sizeof(TRACE_GUID_INFO))
        return result;
    TRACE_GUID_INFO info;
    std::memcpy(&info, buffer.data(), sizeof info);
    std::size_t offset = sizeof info;
    for (ULONG instance = 0; instance < info.InstanceCount; ++instance) {
        if (offset + sizeof(TRACE_PROVIDER_INSTANCE_INFO) > needed)
            break;
        // Copied out instead of read through a cast pointer, so the offset need not be aligned.
        // Inside the loop this name hides the parameter, the provider's GUID.
        TRACE_PROVIDER_INSTANCE_INFO provider;
        std::memcpy(&provider, buffer.data() + offset, sizeof provider);
        std::size_t at = offset + sizeof provider;
        // The enable records follow their instance's header directly. The count is trusted only as
        // far as whole records fit in the bytes returned.
        for (ULONG i = 0; i < provider.EnableCount && at + sizeof(TRACE_ENABLE_INFO) <= needed; ++i) {
            TRACE_ENABLE_INFO enable;
            std::memcpy(&enable, buffer.data() + at, sizeof enable);
            result.push_back(enable);
            at += sizeof enable;
        }
        if (provider.NextOffset == 0)
            break;
        // NextOffset counts from the start of this instance, not of the buffer; zero marks the
        // last one, which is why it is tested first.
        offset += provider.NextOffset;
    }
    return result;
}

// A file's size and last write time (GetFileAttributesExA, from Windows 2000 on); false when it is not there.
bool FileFacts(const std::string& path, std::uint64_t* size, std::uint64_t* written) {
    // A directory counts as not there. Either output may be null, and neither is touched on
    // failure.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    // The size comes in two 32-bit halves, widened before the shift: high 1 and low 5 give
    // 4294967301.
    if (size != nullptr)
        *size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    if (written != nullptr)
        *written =
            std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

// The name of a new-file series' file: every "%d" of the name is its number.
std::string FileOfNumber(const std::string& pattern, std::uint32_t number) {
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // With number 3, "log%d.etl" becomes "log3.etl". At the last character the comparison sees
        // one character only, so a lone "%" at the end is copied as it is.
        if (pattern.compare(i, 2, "%d") == 0) {
            name += std::to_string(number);
            ++i;
        } else
            name += pattern[i];
    }
    return name;
}

// The log file a session writes now; in new-file mode the series is counted from its first file on.
LogFileState LogFileOf(const std::string& name, std::uint32_t mode) {
    LogFileState file;
    file.current = name;
    std::uint64_t size = 0;
    if ((mode & EVENT_TRACE_FILE_MODE_NEWFILE) != 0 && name.find("%d") != std::string::npos) {
        // Probes 1, 2, 3 and so on until a file is missing: with files 1, 2, 3 and 5 the loop ends
        // at 4, leaving number and count at 3. When file 1 is missing, current stays the pattern
        // itself.
        for (std::uint32_t number = 1; FileFacts(FileOfNumber(name, number), &size, nullptr); ++number) {
            file.number = number;
            file.count = number;
            file.current = FileOfNumber(name, number);
            file.size = size;
        }
        return file;
    }
    if (FileFacts(name, &size, nullptr))
        file.size = size;
    return file;
}

using EnumerateTraceGuidsFunction = ULONG(WINAPI*)(PTRACE_GUID_PROPERTIES*, ULONG, PULONG);

// The providers registered with the system (EnumerateTraceGuids, from Windows XP on); nothing when it cannot
// tell.
std::optional<std::vector<GUID>> RegisteredProviders() {
    const HMODULE advapi = GetModuleHandleA("advapi32");
    const auto enumerate = advapi ? reinterpret_cast<EnumerateTraceGuidsFunction>(reinterpret_cast<void*>(
                                        GetProcAddress(advapi, "EnumerateTraceGuids")))
                                  : nullptr;
    if (!enumerate)
        return std::nullopt;
    ULONG count = 64;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<TRACE_GUID_PROPERTIES> storage(count);
        // The call takes an array of pointers, each to a structure the caller owns; storage must
        // not be resized while they are in use.
        std::vector<PTRACE_GUID_PROPERTIES> pointers(count);
        for (ULONG i = 0; i < count; ++i)
            pointers[i] = &storage[i];
        ULONG returned = 0;
        const ULONG status = enumerate(pointers.data(), count, &returned);
        // Here returned is the number of providers there are, so the next attempt has room for
        // them all unless more register meanwhile.
        if (status == ERROR_MORE_DATA && returned > count) {
            count = returned;
            continue;
        }
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<GUID> guids;
        for (ULONG i = 0; i < returned && i < count; ++i)
            guids.push_back(storage[i].Guid);
        return guids;
    }
    // Still too small after four attempts: the answer is "unknown", not an empty list, which would
    // make each provider look unregistered.
    return std::nullopt;
}

} // namespace

bool Win32Host::IsAdministrator() {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                  0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    // The null token means the caller's own. The group must be enabled in it, so an
    // administrator's process that runs unelevated under UAC gets false. A failed check also
    // counts as no.
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

SessionState Win32Host::Session(std::string_view sessionName, std::span<const core::Guid> providers) {
    SessionState session;
    // One block holds the structure and both name areas, as the call requires. The properties
    // pointer points into it, so the block must not be resized below.
    std::vector<std::uint8_t> block(sizeof(EVENT_TRACE_PROPERTIES) + 2 * kNameArea, 0);
    auto* properties = reinterpret_cast<EVENT_TRACE_PROPERTIES*>(block.data());
    properties->Wnode.BufferSize = static_cast<ULONG>(block.size());
    properties->LoggerNameOffset = sizeof(EVENT_TRACE_PROPERTIES);
    properties->LogFileNameOffset = static_cast<ULONG>(sizeof(EVENT_TRACE_PROPERTIES) + kNameArea);
    const std::string name(sessionName);
    if (ControlTraceA(0, name.c_str(), properties, EVENT_TRACE_CONTROL_QUERY) != ERROR_SUCCESS)
        return session;
    session.running = true;
    session.logFileMode = properties->LogFileMode;
    session.maximumFileSize = properties->MaximumFileSize;
    session.flushTimer = properties->FlushTimer;
    session.statistics = {properties->BufferSize,         properties->NumberOfBuffers,
                          properties->FreeBuffers,        properties->EventsLost,
                          properties->BuffersWritten,     properties->LogBuffersLost,
                          properties->RealTimeBuffersLost};
    // The offset is read back after the query and checked against the block, and strnlen stops at
    // the block's end should the name lack its terminator.
    const ULONG fileOffset = properties->LogFileNameOffset;
    if (fileOffset > 0 && fileOffset < block.size()) {
        const char* text = reinterpret_cast<const char*>(block.data() + fileOffset);
        session.logFileName.assign(text, strnlen(text, block.size() - fileOffset));
    }
    if (!session.logFileName.empty())
        session.logFile = LogFileOf(session.logFileName, session.logFileMode);

    const EnumerateTraceGuidsExFunction enumerate = EnumerateTraceGuidsExOfSystem();
    if (!enumerate) {
        // Tells "cannot be known on this system" apart from an empty list, which means that none
        // of the providers asked about is enabled.
        session.providersKnown = false;
        return session;
    }
    // The session's logger id is the low 16 bits of its handle.
    const USHORT loggerId = static_cast<USHORT>(properties->Wnode.HistoricalContext & 0xFFFF);
    for (const core::Guid& provider : providers) {
        for (const TRACE_ENABLE_INFO& enable : EnableInfoOf(enumerate, provider)) {
            // A provider can be enabled by several sessions at once; only this session's record
            // counts, and the first match ends the search. Only the low 32 bits of the keyword
            // mask are kept.
            if (enable.IsEnabled && enable.LoggerId == loggerId) {
                session.providers.push_back(
                    {provider, enable.Level,
                     static_cast<std::uint32_t>(enable.MatchAnyKeyword & 0xFFFFFFFFu)});
                break;
            }
        }
    }
    return session;
}

GlobalLoggerRegistry Win32Host::GlobalLogger() {
    GlobalLoggerRegistry registry;
    const OpenKey key(HKEY_LOCAL_MACHINE, std::string(kGlobalLoggerKeyPath));
    if (!key.Get())
        return registry;
    registry.keyExists = true;
    std::uint64_t written = 0;
    if (platform::RegQueryInfoKey(reinterpret_cast<platform::RegKeyHandle>(key.Get()), nullptr, nullptr,
                                  &written) == platform::kSuccess)
        registry.lastWriteTime = written;
    registry.values = ValuesOf(key.Get(), kKeyValues);
    // Fetched once before the loop, as the list serves for all subkeys.
    const std::optional<std::vector<GUID>> registered = RegisteredProviders();
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Set anew each time round, because the call replaces the buffer's size with the name's
        // length.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const OpenKey subkey(key.Get(), name);
        // Three answers: empty when the system cannot list its providers, otherwise true or false.
        // A subkey whose name is not a GUID gets false.
        std::optional<bool> providerRegistered;
        if (registered) {
            const std::optional<core::Guid> guid = core::GuidFromString(name);
            providerRegistered = false;
            for (const GUID& each : *registered) {
                if (guid && std::memcmp(&each, &*guid, sizeof each) == 0)
                    providerRegistered = true;
            }
        }
        // A subkey that cannot be opened is still reported, with no values.
        registry.subkeys.push_back(
            {name, subkey.Get() ? ValuesOf(subkey.Get(), kSubkeyValues) : std::vector<RegistryValue>{},
             providerRegistered});
    }
    return registry;
}

LastBoot Win32Host::LastBootOfSystem() {
    // The system started this long ago (GetTickCount wraps after 49.7 days; GetTickCount64 exists from
    // Windows 6.0 on).
    using GetTickCount64Function = ULONGLONG(WINAPI*)();
    const HMODULE kernel = GetModuleHandleA("kernel32");
    const auto tickCount64 = kernel ? reinterpret_cast<GetTickCount64Function>(
                                          reinterpret_cast<void*>(GetProcAddress(kernel, "GetTickCount64")))
                                    : nullptr;
    const std::uint64_t upMilliseconds = tickCount64 ? tickCount64() : GetTickCount();
    LastBoot boot;
    const std::uint64_t now = platform::GetSystemTimeAsFileTime();
    // File times count units of 100 nanoseconds, 10000 to the millisecond: 60000 ms of uptime
    // takes 600000000 units off the present time.
    boot.time = now - upMilliseconds * 10000;

    // It ran when its session runs, or when its log file was written since the boot.
    if (Session(kGlobalLoggerSessionName, {}).running) {
        boot.globalLoggerRan = true;
        return boot;
    }
    const OpenKey key(HKEY_LOCAL_MACHINE, std::string(kGlobalLoggerKeyPath));
    std::string fileName;
    if (key.Get()) {
        for (const RegistryValue& value : ValuesOf(key.Get(), kKeyValues)) {
            // Registry strings usually carry their terminator in the data, so the text is cut at
            // the first zero byte, or taken whole when there is none. Other types, REG_EXPAND_SZ
            // included, are passed over.
            if (value.name == std::string("FileName") && value.type == REG_SZ)
                fileName.assign(value.data.begin(), std::find(value.data.begin(), value.data.end(), 0));
        }
    }
    // Reached with an empty name when the key or its value is missing, or the value is empty; the
    // default log file is then looked at.
    if (fileName.empty()) {
        char windows[MAX_PATH];
        const UINT length = GetSystemWindowsDirectoryA(windows, MAX_PATH);
        // Zero is a failure, and a length of MAX_PATH or more means the buffer was too small and
        // holds no usable path.
        if (length == 0 || length >= MAX_PATH)
            return boot;
        fileName = std::string(windows) + "\\System32\\LogFiles\\WMI\\GlobalLogger.etl";
    }
    std::uint64_t written = 0;
    // Both times are file times in UTC and compare directly. A missing file gives false.
    boot.globalLoggerRan = FileFacts(fileName, nullptr, &written) && written >= *boot.time;
    return boot;
}

std::string Win32Host::ComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // In, the buffer's size; out, the name's length without its terminator, which is the length
    // used for the result.
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size) || size == 0)
        return "computer";
    return std::string(name, size);
}

std::optional<std::uint64_t> Win32Host::FreeBytes(const std::string& windowsPath) {
    const std::size_t slash = windowsPath.find_last_of("\\/:");
    // The folder keeps its trailing separator: "C:\logs\a.etl" gives "C:\logs\", and a bare file
    // name gives the current folder.
    std::string folder = slash == std::string::npos ? std::string(".\\") : windowsPath.substr(0, slash + 1);
    ULARGE_INTEGER available{};
    // The first output is what the caller may use, which can be less than the disk's free space
    // where quotas apply.
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return available.QuadPart;
}

std::optional<std::uint64_t> Win32Host::FileSize(const std::string& windowsPath) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Failure gives no value, so a file that is missing stays distinct from one of zero bytes.
    if (!GetFileAttributesExA(windowsPath.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

} // namespace ctl
