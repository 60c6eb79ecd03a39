// The trace controller calls the Win32 backend made, captured by TraceCapture.cpp in place of advapi32's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Guid.h"

namespace capture {

struct Call {
    std::string function; // "StartTraceA", "ControlTraceA" or "EnableTrace"
    std::uint64_t handle = 0;
    std::string name;                 // the session name, "" when none was given
    std::vector<unsigned char> block; // the properties block as handed over, Wnode.BufferSize bytes
    std::uint32_t code = 0;           // the control code, or EnableTrace's enable
    std::uint32_t flags = 0, level = 0;
    core::Guid guid{};
};

std::vector<Call>& Calls();
// What a query answers; on success it fills in the handle, a thread and a log file name, as Windows does.
void SetQueryAnswer(std::uint32_t status);
inline constexpr std::uint64_t kStartedHandle = 0x0000123400005678ull;
inline constexpr std::uint32_t kQueriedThread = 0x4D2;
inline constexpr char kQueriedLogFile[] = "C:\\Queried.etl";

// The block Windows expects from this build, made from the SDK's own EVENT_TRACE_PROPERTIES: the structure
// with these members set and every other byte zero, the session name area at 120, the log file name area at
// 1144, 2168 bytes in all.
std::vector<unsigned char> NativeBlock(const core::Guid& guid, std::uint32_t clientContext,
                                       std::uint32_t mode, std::uint32_t maxFileSize,
                                       const std::string& logFile);

} // namespace capture
