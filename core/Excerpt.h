// How a tool echoes what it was given in a message: a text of any length (a script line, an argument) is cut
// so that the message stays one readable line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

inline constexpr std::size_t kExcerptLength = 200;

// The text itself, or its first kExcerptLength bytes and "...". The cut never splits a UTF-8 character (it
// moves back over up to three continuation bytes: in a code page 1252 text that only makes it shorter).
inline std::string Excerpt(std::string_view text) {
    if (text.size() <= kExcerptLength)
        return std::string(text);
    std::size_t cut = kExcerptLength;
    while (cut > kExcerptLength - 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "...";
}

} // namespace core
