// The session settings the controller builds from either options record.
#pragma once

#include <cstdint>
#include <string>

#include "platform/TraceProperties.h"

namespace tracing {

struct TraceSettings {
    std::string logFileName;
    std::uint32_t firstProviderFlags = 0;
    std::uint32_t secondProviderFlags = 0;
    std::uint32_t level = 5; // 0..5; a level field that names no level leaves the default level, VERBOSE
    std::uint32_t kernelFlags = 0;
    std::uint32_t logFileMode = platform::kEventTraceUseGlobalSequence;
    std::uint32_t maxFileSize = 0;
    std::uint32_t flushTimer = 0;
    std::uint32_t toDebugger = 0;
};

} // namespace tracing
