/*
 * Makes the block with its sizes and offsets filled in, and reads and writes the log file name
 * inside it with bounds checks. Reading goes through the offset held in the structure, while
 * writing goes straight to the name area.
 */
#include "tracing/TracePropertiesBlock.h"

#include <cstring>
#include <new>

namespace tracing {

std::unique_ptr<TracePropertiesBlock> TracePropertiesBlock::Make() {
    // The parentheses value-initialize the layout, which zeroes it; without them its fields would
    // start with indeterminate values.
    std::unique_ptr<Layout> layout(new (std::nothrow) Layout());
    if (!layout)
        return nullptr;
    layout->properties.Wnode.BufferSize = platform::kTraceBlockSize;
    layout->properties.LoggerNameOffset = platform::kLoggerNameOffset;
    layout->properties.LogFileNameOffset = platform::kLogFileNameOffset;
    std::unique_ptr<TracePropertiesBlock> block(new (std::nothrow) TracePropertiesBlock(std::move(layout)));
    return block;
}

std::string TracePropertiesBlock::TextAt(std::size_t offset) const {
    const auto* bytes = reinterpret_cast<const char*>(layout_.get());
    const std::size_t end = sizeof(Layout);
    if (offset == 0 || offset >= end)
        return {};
    // The search stops at the block's end, so text without a zero yields the bytes up to there.
    const void* zero = std::memchr(bytes + offset, '\0', end - offset);
    const std::size_t length =
        zero != nullptr ? static_cast<const char*>(zero) - (bytes + offset) : end - offset;
    return std::string(bytes + offset, length);
}

std::string TracePropertiesBlock::LogFileName() const {
    const platform::EventTraceProperties& properties = layout_->properties;
    if (properties.LogFileNameOffset >= properties.Wnode.BufferSize)
        return {};
    return TextAt(properties.LogFileNameOffset);
}

bool TracePropertiesBlock::SetLogFileName(std::string_view name) {
    // One byte is kept for the terminating zero: 1023 characters fit, 1024 do not.
    if (name.size() >= sizeof layout_->logFileName)
        return false;
    std::memcpy(layout_->logFileName, name.data(), name.size());
    layout_->logFileName[name.size()] = '\0';
    return true;
}

} // namespace tracing
