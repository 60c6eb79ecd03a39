// The exact version test of the running Windows.
#pragma once

#include <cstdint>

namespace tracing {

// True when the running Windows reports exactly this major and minor version; false when it cannot be asked.
bool IsWindowsVersion(std::uint32_t major, std::uint32_t minor);

} // namespace tracing
