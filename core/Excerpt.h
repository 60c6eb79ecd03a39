// How a tool echoes what it was given in a message: a text of any length (a script line, an argument) is cut
// so that the message stays one readable line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

inline constexpr std::size_t kExcerptLength = 200;

// The text itself, or its first kExcerptLength characters and "...".
inline std::string Excerpt(std::string_view text) {
    if (text.size() <= kExcerptLength)
        return std::string(text);
    return std::string(text.substr(0, kExcerptLength)) + "...";
}

} // namespace text
