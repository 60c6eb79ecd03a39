// The encodings of Wire.h.
#include "platform/remote/Wire.h"

#include <cstring>

namespace platform::remote {

Writer& Writer::U8(std::uint8_t value) {
    bytes_.push_back(static_cast<char>(value));
    return *this;
}

Writer& Writer::U32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes_.push_back(static_cast<char>(value >> shift & 0xFF));
    return *this;
}

Writer& Writer::U64(std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8)
        bytes_.push_back(static_cast<char>(value >> shift & 0xFF));
    return *this;
}

Writer& Writer::Bytes(std::string_view bytes) {
    if (bytes.size() > kMaxMessageSize)
        throw ChannelError("a byte string of " + std::to_string(bytes.size()) + " bytes is too long to send");
    U32(static_cast<std::uint32_t>(bytes.size()));
    bytes_.append(bytes);
    return *this;
}

Writer& Writer::Guid(const core::Guid& guid) {
    U32(guid.data1).U32(guid.data2).U32(guid.data3);
    bytes_.append(reinterpret_cast<const char*>(guid.data4.data()), guid.data4.size());
    return *this;
}

Writer& Writer::Optional(const std::uint32_t* value) {
    Flag(value != nullptr);
    return value != nullptr ? U32(*value) : *this;
}

Writer& Writer::Optional(const std::uint64_t* value) {
    Flag(value != nullptr);
    return value != nullptr ? U64(*value) : *this;
}

std::string_view Reader::Take(std::size_t size) {
    if (size > rest_.size())
        throw ChannelError("a message ends too soon");
    const std::string_view taken = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return taken;
}

std::uint8_t Reader::U8() {
    return static_cast<std::uint8_t>(Take(1)[0]);
}

std::uint32_t Reader::U32() {
    const std::string_view bytes = Take(4);
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

std::uint64_t Reader::U64() {
    const std::string_view bytes = Take(8);
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

bool Reader::Flag() {
    const std::uint8_t value = U8();
    if (value > 1)
        throw ChannelError("a flag of " + std::to_string(value) + " in a message");
    return value == 1;
}

std::string Reader::Bytes(std::size_t maxSize) {
    const std::uint32_t size = U32();
    if (size > maxSize)
        throw ChannelError("a byte string of " + std::to_string(size) + " bytes where at most " +
                           std::to_string(maxSize) + " may come");
    return std::string(Take(size));
}

core::Guid Reader::Guid() {
    core::Guid guid;
    guid.data1 = U32();
    const std::uint32_t data2 = U32();
    const std::uint32_t data3 = U32();
    if (data2 > 0xFFFF || data3 > 0xFFFF)
        throw ChannelError("a GUID's 16-bit parts do not fit");
    guid.data2 = static_cast<std::uint16_t>(data2);
    guid.data3 = static_cast<std::uint16_t>(data3);
    std::memcpy(guid.data4.data(), Take(guid.data4.size()).data(), guid.data4.size());
    return guid;
}

std::optional<std::uint32_t> Reader::OptionalU32() {
    if (!Flag())
        return std::nullopt;
    return U32();
}

std::optional<std::uint64_t> Reader::OptionalU64() {
    if (!Flag())
        return std::nullopt;
    return U64();
}

void Reader::End() const {
    if (!rest_.empty())
        throw ChannelError("a message holds " + std::to_string(rest_.size()) + " bytes more than its call");
}

} // namespace platform::remote
