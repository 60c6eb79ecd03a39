// A GUID in Windows' own layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/HexDigit.h"

namespace core {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};
// The members add up to 4 + 2 + 2 + 8 bytes, so this holds only while the compiler puts no padding
// between them.
static_assert(sizeof(Guid) == 16);

// "8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64": 36 characters, upper-case hexadecimal, no braces.
std::string GuidToString(const Guid& guid);
// Reads the 36-character form, with or without surrounding braces, in either letter case; also at compile
// time.
constexpr std::optional<Guid> GuidFromString(std::string_view text) {
    // Braces are removed only as a pair; a text with just one has 37 characters and fails the
    // length test below.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    int count = 0;
    // Each pass takes one hyphen or one pair of digits. The groups have 8, 4, 4, 4 and 12 digits,
    // all even, so text[i + 1] stays inside the 36 characters and exactly 16 bytes are filled.
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    Guid guid;
    // The digits are read most significant first, whatever the machine's byte order: "8A6C8056"
    // gives data1 0x8A6C8056. The last eight bytes keep their order in the text.
    guid.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                 (std::uint32_t{bytes[2]} << 8) | bytes[3];
    guid.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (std::size_t i = 0; i < 8; ++i)
        guid.data4[i] = bytes[8 + i];
    return guid;
}

} // namespace core
