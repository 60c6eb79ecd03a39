// The program's texts are single-byte ANSI texts (Windows code page 1252); the files of the simulated
// machine, the command lines of the tools and everything they print are UTF-8. These functions convert
// between them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// Every byte becomes its code page 1252 character; the five bytes 1252 leaves undefined stand for themselves.
std::string AnsiToUtf8(std::string_view ansi);
// Nothing when the text is not valid UTF-8 or holds a character code page 1252 cannot hold.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// The same conversions to and from UTF-16LE (the text of regedit's version 5 files). Utf16leToAnsi gives
// false at the first unit it cannot convert (a lone surrogate, a character outside code page 1252, an odd
// last byte), with what came before it in *ansi.
std::string AnsiToUtf16le(std::string_view ansi);
bool Utf16leToAnsi(std::string_view utf16le, std::string* ansi);

} // namespace core
