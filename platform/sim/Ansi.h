// The program's texts are single-byte ANSI texts (Windows code page 1252); the machine's own files, the
// command line of brisquel-sim and its JSON are UTF-8. These two functions convert between them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::sim {

// Every byte becomes its code page 1252 character; the five bytes 1252 leaves undefined stand for themselves.
std::string AnsiToUtf8(std::string_view ansi);
// Nothing when the text is not valid UTF-8 or holds a character code page 1252 cannot hold.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

} // namespace platform::sim
