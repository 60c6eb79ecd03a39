#include "Win32Host.h"

#include <windows.h>

#include <evntrace.h>

#include <cstring>
#include <string>
#include <vector>

namespace ctl {
namespace {

constexpr std::size_t kNameArea = 1024;
const char* const kKeyValues[] = {"Start", "FileName", "FlushTimer", "EnableKernelFlags"};
const char* const kSubkeyValues[] = {"Flags", "Level"};

// An open registry key, closed when it goes.
class OpenKey {
public:
    OpenKey(HKEY parent, const std::string& path) {
        if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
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

template <std::size_t N>
std::vector<RegistryValue> ValuesOf(HKEY key, const char* const (&names)[N]) {
    std::vector<RegistryValue> values;
    for (const char* name : names) {
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            continue;
        RegistryValue value{name, type, std::vector<std::uint8_t>(size)};
        if (RegQueryValueExA(key, name, nullptr, &type, value.data.data(), &size) != ERROR_SUCCESS)
            continue;
        value.data.resize(size);
        values.push_back(std::move(value));
    }
    return values;
}

GUID ToWindowsGuid(const core::Guid& guid) {
    GUID result;
    static_assert(sizeof result == sizeof guid);
    std::memcpy(&result, &guid, sizeof result);
    return result;
}

using EnumerateTraceGuidsExFunction = ULONG(WINAPI*)(TRACE_QUERY_INFO_CLASS, PVOID, ULONG, PVOID, ULONG,
                                                     PULONG);

// EnumerateTraceGuidsEx exists from Windows 6.0 on; null before.
EnumerateTraceGuidsExFunction EnumerateTraceGuidsExOfSystem() {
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
    for (int attempt = 0; attempt < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        status = enumerate(TraceGuidQueryInfo, &guid, sizeof guid, buffer.data(),
                           static_cast<ULONG>(buffer.size()), &needed);
        if (status == ERROR_INSUFFICIENT_BUFFER)
            buffer.resize(needed);
    }
    std::vector<TRACE_ENABLE_INFO> result;
    if (status != ERROR_SUCCESS || needed < sizeof(TRACE_GUID_INFO))
        return result;
    TRACE_GUID_INFO info;
    std::memcpy(&info, buffer.data(), sizeof info);
    std::size_t offset = sizeof info;
    for (ULONG instance = 0; instance < info.InstanceCount; ++instance) {
        if (offset + sizeof(TRACE_PROVIDER_INSTANCE_INFO) > needed)
            break;
        TRACE_PROVIDER_INSTANCE_INFO provider;
        std::memcpy(&provider, buffer.data() + offset, sizeof provider);
        std::size_t at = offset + sizeof provider;
        for (ULONG i = 0; i < provider.EnableCount && at + sizeof(TRACE_ENABLE_INFO) <= needed; ++i) {
            TRACE_ENABLE_INFO enable;
            std::memcpy(&enable, buffer.data() + at, sizeof enable);
            result.push_back(enable);
            at += sizeof enable;
        }
        if (provider.NextOffset == 0)
            break;
        offset += provider.NextOffset;
    }
    return result;
}

} // namespace

bool Win32Host::IsAdministrator() {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                  0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

SessionState Win32Host::Session(std::string_view sessionName, std::span<const core::Guid> providers) {
    SessionState session;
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
    const ULONG fileOffset = properties->LogFileNameOffset;
    if (fileOffset > 0 && fileOffset < block.size()) {
        const char* text = reinterpret_cast<const char*>(block.data() + fileOffset);
        session.logFileName.assign(text, strnlen(text, block.size() - fileOffset));
    }

    const EnumerateTraceGuidsExFunction enumerate = EnumerateTraceGuidsExOfSystem();
    if (!enumerate) {
        session.providersKnown = false;
        return session;
    }
    // The session's logger id is the low 16 bits of its handle.
    const USHORT loggerId = static_cast<USHORT>(properties->Wnode.HistoricalContext & 0xFFFF);
    for (const core::Guid& provider : providers) {
        for (const TRACE_ENABLE_INFO& enable : EnableInfoOf(enumerate, provider)) {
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
    registry.values = ValuesOf(key.Get(), kKeyValues);
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const OpenKey subkey(key.Get(), name);
        registry.subkeys.push_back(
            {name, subkey.Get() ? ValuesOf(subkey.Get(), kSubkeyValues) : std::vector<RegistryValue>{}});
    }
    return registry;
}

std::string Win32Host::ComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size) || size == 0)
        return "computer";
    return std::string(name, size);
}

std::optional<std::uint64_t> Win32Host::FreeBytes(const std::string& windowsPath) {
    const std::size_t slash = windowsPath.find_last_of("\\/:");
    std::string folder = slash == std::string::npos ? std::string(".\\") : windowsPath.substr(0, slash + 1);
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return available.QuadPart;
}

} // namespace ctl
