// The encodings of a call's arguments and results: little-endian integers of fixed widths, byte strings with
// their length (u32) first, flags as one byte (0 or 1), GUIDs as Data1 (u32), Data2 and Data3 (u32 each) and
// Data4's 8 bytes. Handles travel as u64 whatever the process's pointer size, so a 32-bit client and a 64-bit
// server agree; the all-ones handle (INVALID_HANDLE_VALUE) of either is the all-ones u64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/Guid.h"
#include "platform/remote/Channel.h"

namespace platform::remote {

// A handle of this process as it travels.
template <typename Handle>
constexpr std::uint64_t HandleToWire(Handle handle) {
    static_assert(std::numeric_limits<Handle>::is_integer && !std::numeric_limits<Handle>::is_signed);
    return handle == std::numeric_limits<Handle>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                        : static_cast<std::uint64_t>(handle);
}

// A handle that travelled, as this process holds it. Throws ChannelError when it does not fit.
template <typename Handle>
Handle HandleFromWire(std::uint64_t value) {
    static_assert(std::numeric_limits<Handle>::is_integer && !std::numeric_limits<Handle>::is_signed);
    if (value == std::numeric_limits<std::uint64_t>::max())
        return std::numeric_limits<Handle>::max();
    if (value >= std::numeric_limits<Handle>::max())
        throw ChannelError("a handle of " + std::to_string(value) + " does not fit this process");
    return static_cast<Handle>(value);
}

class Writer {
public:
    Writer() = default;
    // A request: the call's number first.
    explicit Writer(std::uint32_t call) { U32(call); }

    Writer& U8(std::uint8_t value);
    Writer& U32(std::uint32_t value);
    Writer& U64(std::uint64_t value);
    Writer& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
    Writer& Flag(bool value) { return U8(value ? 1 : 0); }
    Writer& Bytes(std::string_view bytes);
    Writer& Bytes(const void* data, std::size_t size) {
        return Bytes(std::string_view(static_cast<const char*>(data), size));
    }
    Writer& Guid(const core::Guid& guid);
    template <typename Handle>
    Writer& HandleValue(Handle handle) {
        return U64(HandleToWire(handle));
    }
    // A pointer argument: absent when null, else present with the value it points at.
    Writer& Optional(const std::uint32_t* value);
    Writer& Optional(const std::uint64_t* value);
    template <typename Handle>
    Writer& OptionalHandle(const Handle* handle) {
        Flag(handle != nullptr);
        return handle != nullptr ? HandleValue(*handle) : *this;
    }

    const std::string& Message() const { return bytes_; }

private:
    std::string bytes_;
};

// Reads a message from its start; each read throws ChannelError when the message ends too soon or holds what
// no writer writes.
class Reader {
public:
    explicit Reader(std::string_view message) : rest_(message) {}

    std::uint8_t U8();
    std::uint32_t U32();
    std::uint64_t U64();
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    bool Flag();
    // A byte string of at most maxSize bytes.
    std::string Bytes(std::size_t maxSize = kMaxMessageSize);
    core::Guid Guid();
    template <typename Handle>
    Handle HandleValue() {
        return HandleFromWire<Handle>(U64());
    }
    std::optional<std::uint32_t> OptionalU32();
    std::optional<std::uint64_t> OptionalU64();
    template <typename Handle>
    std::optional<Handle> OptionalHandle() {
        if (!Flag())
            return std::nullopt;
        return HandleValue<Handle>();
    }

    // Throws ChannelError when bytes are left over: the message held more than its call has.
    void End() const;

private:
    std::string_view Take(std::size_t size);

    std::string_view rest_;
};

} // namespace platform::remote
