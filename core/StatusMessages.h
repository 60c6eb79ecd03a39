// The operation status messages: the one place where a Windows status number becomes text.
#pragma once

#include <cstdint>
#include <string>

namespace tracing {

// The message for a status, with the number filled in ("...\t\nOperation Status:  5L\n").
std::string FormatStatusMessage(std::uint32_t status);

} // namespace tracing
