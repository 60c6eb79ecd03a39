// A GUID in Windows' own layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

// "8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64": 36 characters, upper-case hexadecimal, no braces.
std::string GuidToString(const Guid& guid);
// Reads the 36-character form, with or without surrounding braces, in either letter case.
std::optional<Guid> GuidFromString(std::string_view text);

}  // namespace platform
