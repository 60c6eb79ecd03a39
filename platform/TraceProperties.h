// The trace properties block handed to the ETW controller functions, declared from its documented 32-bit
// layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Guid.h"

namespace platform {

// WNODE_HEADER, 48 bytes.
struct WnodeHeader {
    std::uint32_t BufferSize;
    std::uint32_t ProviderId;
    std::uint64_t HistoricalContext; // the session handle after a query or start
    std::int64_t TimeStamp;
    ::core::Guid Guid;
    std::uint32_t ClientContext;
    std::uint32_t Flags;
};

// EVENT_TRACE_PROPERTIES as a 32-bit process sees it: 116 bytes of members, 120 with its 8-byte alignment.
struct EventTraceProperties {
    WnodeHeader Wnode;
    std::uint32_t BufferSize;
    std::uint32_t MinimumBuffers;
    std::uint32_t MaximumBuffers;
    std::uint32_t MaximumFileSize;
    std::uint32_t LogFileMode;
    std::uint32_t FlushTimer;
    std::uint32_t EnableFlags;
    std::int32_t AgeLimit;
    std::uint32_t NumberOfBuffers;
    std::uint32_t FreeBuffers;
    std::uint32_t EventsLost;
    std::uint32_t BuffersWritten;
    std::uint32_t LogBuffersLost;
    std::uint32_t RealTimeBuffersLost;
    std::uint32_t LoggerThreadId; // a HANDLE in the 32-bit layout
    std::uint32_t LogFileNameOffset;
    std::uint32_t LoggerNameOffset;
};

static_assert(sizeof(WnodeHeader) == 48);
static_assert(offsetof(EventTraceProperties, BufferSize) == 48);
static_assert(offsetof(EventTraceProperties, LogFileNameOffset) == 108);
static_assert(offsetof(EventTraceProperties, LoggerNameOffset) == 112);
static_assert(sizeof(EventTraceProperties) == 120);

inline constexpr std::uint32_t kWnodeFlagTracedGuid = 0x20000;

// The block the program uses: the structure, then a 1024-byte session name area and a 1024-byte log file name
// area.
inline constexpr std::uint32_t kTraceBlockSize = 2168;
inline constexpr std::uint32_t kLoggerNameOffset = 120;
inline constexpr std::uint32_t kLogFileNameOffset = 1144;
inline constexpr std::uint32_t kTraceNameAreaSize = 1024;

// Log file modes.
inline constexpr std::uint32_t kEventTraceFileModeSequential = 0x1;
inline constexpr std::uint32_t kEventTraceFileModeCircular = 0x2;
inline constexpr std::uint32_t kEventTraceFileModeNewFile = 0x8;
inline constexpr std::uint32_t kEventTraceRealTimeMode = 0x100;
inline constexpr std::uint32_t kEventTraceUseGlobalSequence = 0x4000;
inline constexpr std::uint32_t kEventTraceKdFilterMode = 0x80000;

} // namespace platform
