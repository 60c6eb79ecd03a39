// The one owner of a trace properties block: an EVENT_TRACE_PROPERTIES structure followed by a 1024-byte
// session name area and a 1024-byte log file name area, 2168 bytes in all, zero-filled when made.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/TraceProperties.h"

namespace tracing {

class TracePropertiesBlock {
public:
    // A zero-filled block with Wnode.BufferSize 2168 and the offsets of its two name areas (the only place
    // they are set), or none when no memory can be obtained.
    static std::unique_ptr<TracePropertiesBlock> Make();

    TracePropertiesBlock(const TracePropertiesBlock&) = delete;
    TracePropertiesBlock& operator=(const TracePropertiesBlock&) = delete;
    TracePropertiesBlock(TracePropertiesBlock&&) noexcept = default;
    TracePropertiesBlock& operator=(TracePropertiesBlock&&) noexcept = default;
    ~TracePropertiesBlock() = default;

    // The structure at the start of the block; handed to the tracing functions as the whole block.
    platform::EventTraceProperties* Get() { return &layout_->properties; }
    const platform::EventTraceProperties& Properties() const { return layout_->properties; }

    // The zero-terminated text at the structure's LogFileNameOffset, or "" when that offset lies outside the
    // block (0 included). Never reads past the block, even when the text has no terminating zero.
    std::string LogFileName() const;
    // Copies name and its terminating zero into the log file name area; false (and nothing written) when it
    // does not fit, that is when it has 1024 characters or more.
    bool SetLogFileName(std::string_view name);
    // A session without a log file: LogFileNameOffset 0.
    void ClearLogFileOffset() { layout_->properties.LogFileNameOffset = 0; }

private:
    struct Layout {
        platform::EventTraceProperties properties;
        char loggerName[platform::kTraceNameAreaSize];
        char logFileName[platform::kTraceNameAreaSize];
    };
    static_assert(offsetof(Layout, loggerName) == platform::kLoggerNameOffset);
    static_assert(offsetof(Layout, logFileName) == platform::kLogFileNameOffset);
    static_assert(sizeof(Layout) == platform::kTraceBlockSize);

    explicit TracePropertiesBlock(std::unique_ptr<Layout> layout) : layout_(std::move(layout)) {}
    std::string TextAt(std::size_t offset) const;

    std::unique_ptr<Layout> layout_;
};

} // namespace tracing
