#include "tracing/WindowsVersion.h"

#include "platform/Platform.h"

namespace tracing {

bool IsWindowsVersion(std::uint32_t major, std::uint32_t minor) {
    // The extended structure first; systems that know only the plain one refuse it.
    platform::OsVersionInfo info;
    info.dwOSVersionInfoSize = platform::kOsVersionInfoExSize;
    if (!platform::GetVersionEx(&info)) {
        info = platform::OsVersionInfo{};
        info.dwOSVersionInfoSize = platform::kOsVersionInfoSize;
        if (!platform::GetVersionEx(&info))
            return false;
    }
    return info.dwMajorVersion == major && info.dwMinorVersion == minor;
}

} // namespace tracing
