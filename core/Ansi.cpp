/*
 * Converts text between single-byte, UTF-8 and UTF-16LE form, one code point at a time.
 * CodePointOf and ByteOf are the two directions over the same kHighControls table, so each of the
 * 256 byte values survives a round trip through either encoding. Encoding cannot fail on a byte
 * value, while both decoders stop at the first character for which ByteOf has no byte.
 */
#include "core/Ansi.h"

#include <cstdint>

namespace core {

namespace {

// Code points of the bytes 0x80..0x9F in code page 1252; 0 where the code page defines no character.
constexpr char32_t kHighControls[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t CodePointOf(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0 && kHighControls[byte - 0x80] != 0)
        return kHighControls[byte - 0x80];
    // Outside 0x80..0x9F the byte value and the code point are the same number, and the undefined
    // positions fall through to here as well: 0x41 gives U+0041, 0x81 gives U+0081.
    return byte;
}

// Three bytes are the longest form needed, because the largest code point CodePointOf gives is
// U+2122. Byte 0x80 becomes U+20AC and is written as E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<unsigned char> ByteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    for (unsigned i = 0; i < 32; ++i) {
        if (kHighControls[i] == c && c != 0)
            return static_cast<unsigned char>(0x80 + i);
    }
    // Only positions the table leaves at 0 map to themselves. U+0081 gives byte 0x81, but U+0080
    // is refused, since byte 0x80 already means U+20AC and would not convert back to U+0080.
    if (c >= 0x80 && c < 0xA0 && kHighControls[c - 0x80] == 0)
        return static_cast<unsigned char>(c);
    return std::nullopt;
}

} // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (const char ch : ansi)
        AppendUtf8(out, CodePointOf(static_cast<unsigned char>(ch)));
    return out;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t c = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            c = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            length = 3;
        } else {
            // A continuation byte (0x80..0xBF) standing where a lead byte belongs ends here too.
            return std::nullopt; // four-byte characters are all outside code page 1252
        }
        // Must come before the continuation loop, which reads up to utf8[i + length - 1]; a
        // character cut off by the end of the text is refused.
        if (i + length > utf8.size())
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // Without this test C1 81 would decode to 0x41 and pass as a second spelling of "A".
        if ((length == 2 && c < 0x80) || (length == 3 && c < 0x800))
            return std::nullopt; // an overlong form
        const auto byte = ByteOf(c);
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
        i += length;
    }
    return out;
}

std::string AnsiToUtf16le(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() * 2);
    for (const char ch : ansi) {
        const char32_t c = CodePointOf(static_cast<unsigned char>(ch));
        out += static_cast<char>(c & 0xFF);
        // The high byte always fits, as no code point from CodePointOf exceeds U+2122; one 16-bit
        // unit for each input byte is therefore enough.
        out += static_cast<char>(c >> 8);
    }
    return out;
}

bool Utf16leToAnsi(std::string_view utf16le, std::string* ansi) {
    ansi->clear();
    ansi->reserve(utf16le.size() / 2);
    for (std::size_t i = 0; i < utf16le.size(); i += 2) {
        if (i + 1 >= utf16le.size())
            return false;
        // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended and
        // setting the upper bits of c.
        const char32_t c = static_cast<unsigned char>(utf16le[i]) |
                           (static_cast<char32_t>(static_cast<unsigned char>(utf16le[i + 1])) << 8);
        const auto byte = ByteOf(c); // surrogates and every character past U+FFFF are outside code page 1252
        if (!byte)
            return false;
        *ansi += static_cast<char>(*byte);
    }
    return true;
}

} // namespace core
