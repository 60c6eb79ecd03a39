/*
 * Turns registry keys into the text of a .reg file and turns the bytes of such a file into a list
 * of steps to apply. When writing, RegTextOf builds single-byte text and RegFileBytes then encodes
 * it for the chosen format. When reading, ReadRegText settles encoding and header first and then
 * hands the body to a Reader, which walks it once and returns its steps in file order.
 * CanStartRegText judges the beginning of a file alone. Problems found while reading are thrown as
 * MachineError with the file name and a line number.
 */
#include "machine/RegText.h"

#include <algorithm>
#include <cstdio>

#include "core/Ansi.h"
#include "core/HexDigit.h"

namespace machine {

namespace {

// A key line: "[-HKEY_LOCAL_MACHINE\" and the longest path below it Windows allows.
constexpr std::size_t kMaxKeyLineLength = 3 + kRootKeyName.size() + kMaxKeyPathLength;
// Both headers serve the writer and the two header checks, which compare them exactly, including
// upper and lower case.
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegMultiSz = 7;

// Values of these types are kept as single-byte text, but a version 5.00 file spells their hex
// bytes as UTF-16LE. AppendValue and ReadHex must agree on this set, or a value would change its
// size on the way out and back.
bool IsTextType(std::uint32_t type) {
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Only the quote and the backslash are escaped, the same two that ReadQuoted accepts: a\b"c
// becomes "a\\b\"c". A line break goes out as it is.
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

// A REG_SZ that is a plain text followed by one zero, without line breaks, is written as "text".
bool IsPlainText(const RegValue& value) {
    // The emptiness test must come before back(), which is undefined on empty data. A REG_SZ
    // without its final zero is therefore written as hex, which keeps its exact bytes.
    if (value.type != kRegSz || value.data.empty() || value.data.back() != 0)
        return false;
    // The last byte, the closing zero, is left out of the search. Data of just one zero thus
    // counts as plain and is written as "", while "a" followed by two zeros does not.
    return std::none_of(value.data.begin(), value.data.end() - 1,
                        [](std::uint8_t b) { return b == 0 || b == '\n' || b == '\r'; });
}

// Picks the first form that can carry the data exactly: quoted text, then dword for exactly four
// bytes, then hex for the rest. A REG_DWORD of another size therefore ends up as hex with its type
// number.
void AppendValue(std::string& out, const RegValueEntry& entry, RegFormat format, std::string_view lineEnd) {
    std::string line;
    if (entry.name.empty())
        line = "@";
    else
        AppendQuoted(line, entry.name);
    line += '=';
    const RegValue& value = entry.value;
    if (IsPlainText(value)) {
        AppendQuoted(
            line, std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
    } else if (value.type == kRegDword && value.data.size() == 4) {
        char text[16];
        // The data is little-endian: bytes 78 56 34 12 give dword:12345678. The top byte is made
        // unsigned before the shift so that 0x80 and above do not land in the sign bit of an int.
        const std::uint32_t dword = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                    (static_cast<std::uint32_t>(value.data[3]) << 24);
        std::snprintf(text, sizeof text, "dword:%08x", dword);
        line += text;
    } else {
        std::string bytes(value.data.begin(), value.data.end());
        // The conversion doubles the data: 41 00, an "A" with its zero, is written as 41,00,00,00.
        // REGEDIT4 keeps the single bytes.
        if (format == RegFormat::Regedit5 && IsTextType(value.type))
            bytes = core::AnsiToUtf16le(bytes);
        char text[16];
        if (value.type == kRegBinary) {
            line += "hex:";
        } else {
            // The type number is hexadecimal too, so REG_MULTI_SZ is written as hex(7): and only
            // REG_BINARY gets the bare hex: form.
            std::snprintf(text, sizeof text, "hex(%x):", value.type);
            line += text;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(text, sizeof text, "%02x", static_cast<unsigned char>(bytes[i]));
            line += text;
            // The last byte gets neither comma nor continuation, because ReadHex rejects a comma
            // with no byte after it.
            if (i + 1 < bytes.size()) {
                line += ',';
                // The comma is already counted here. A continuation line has 2 blanks and 3
                // characters a byte, so it breaks after 25 bytes at 77 characters, 78 with the
                // backslash. After a long value name the first line can break after its first
                // byte.
                if (line.size() > 76) { // regedit's continuation: a backslash, then two blanks
                    out += line;
                    out += '\\';
                    out += lineEnd;
                    line = "  ";
                }
            }
        }
    }
    out += line;
    out += lineEnd;
}

// The physical lines of a text, each with the line end that closed it ("\r\n", "\n" or "" at the end).
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    // Returns false once the text is used up, so a final line break does not produce an extra
    // empty line. "a\r\nb" gives "a" with "\r\n" and then "b" with "", and that empty end tells
    // callers that no line can follow.
    bool Next(std::string* line, std::string* end) {
        if (position_ >= text_.size())
            return false;
        const std::size_t newline = text_.find('\n', position_);
        std::size_t stop = newline == std::string_view::npos ? text_.size() : newline;
        *end = newline == std::string_view::npos ? "" : "\n";
        // A "\r" belongs to the line end only when "\n" follows it; elsewhere it stays in the
        // line. The test against position_ keeps an empty line from looking at the character
        // before its own start.
        if (stop > position_ && text_[stop - 1] == '\r' && newline != std::string_view::npos) {
            --stop;
            *end = "\r\n";
        }
        *line = std::string(text_.substr(position_, stop - position_));
        position_ = newline == std::string_view::npos ? text_.size() : newline + 1;
        ++number_;
        return true;
    }
    // The number of the line handed out last, or 1 before the first call, so that an error always
    // names a real line.
    int Number() const { return std::max(number_, 1); }

private:
    // Only a view: the text must outlive this object.
    std::string_view text_;
    std::size_t position_ = 0;
    int number_ = 0;
};

// Takes off blanks and tabs but not "\r", so the header checks remove that one themselves.
std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return TrimRight(text);
}

// A physical line's part of a key line: blanks after the closing "]" are the line's; in a key name that goes
// on to the next line, every character up to the break is the name's.
std::string_view KeyLinePart(std::string_view line) {
    const std::string_view right = TrimRight(line);
    return !right.empty() && right.back() == ']' ? right : line;
}

// Read drives the loop, while ReadQuoted and ReadHex fetch further lines from the same lines_ when
// a value runs on. The loop thus resumes after the whole value. Read moves steps_ out at the end,
// so one Reader serves one call.
class Reader {
public:
    Reader(std::string_view text, RegFormat format, const std::string& fileName)
        : lines_(text), format_(format), fileName_(fileName) {}

    std::vector<RegTextStep> Read() {
        std::string line;
        std::string end;
        // False before the first key line and again after a deleted key: values may follow only a
        // key line that creates.
        bool inKey = false;
        std::string key;
        while (lines_.Next(&line, &end)) {
            const std::string_view trimmed = Trim(line);
            // A semicolon starts a comment only at the beginning of a line seen by this loop.
            // Inside a quoted text that runs over lines it is ordinary text, since ReadQuoted
            // takes those lines itself.
            if (trimmed.empty() || trimmed.front() == ';')
                continue;
            if (trimmed.front() == '[') {
                // a key name may hold a line break: the key line goes on to the line that ends with "]"
                std::string full(KeyLinePart(std::string_view(line).substr(line.find('['))));
                std::string next;
                // full begins with "[", so back() is valid even when nothing else stands on the
                // line.
                while (full.back() != ']') {
                    full += end;
                    if (end.empty() || !lines_.Next(&next, &end))
                        Fail("a key line must end with \"]\"");
                    // Checked before appending, so a missing "]" stops at the limit instead of
                    // gathering the rest of the file.
                    if (full.size() + next.size() > kMaxKeyLineLength)
                        Fail("a key longer than Windows allows");
                    full += KeyLinePart(next);
                }
                // full starts with "[" and ends with "]", so it has at least two characters and
                // the subtraction cannot wrap.
                std::string_view inner = std::string_view(full).substr(1, full.size() - 2);
                const bool deletion = inner.starts_with("-");
                if (deletion)
                    inner.remove_prefix(1);
                if (!RelativeKeyPath(inner, &key))
                    Fail("a key must be HKEY_LOCAL_MACHINE or a path below it, without empty names");
                if (const std::string beyond = KeyPathBeyondLimits(key); !beyond.empty())
                    Fail(beyond);
                if (deletion) {
                    // An empty path is the root key. It may be named to set values in it, but not
                    // to be deleted.
                    if (key.empty())
                        Fail("HKEY_LOCAL_MACHINE itself cannot be deleted");
                    Add({RegTextStep::Kind::DeleteKey, key, {}, {}, lines_.Number()});
                    inKey = false;
                } else {
                    Add({RegTextStep::Kind::CreateKey, key, {}, {}, lines_.Number()});
                    inKey = true;
                }
                continue;
            }
            if (!inKey)
                Fail("a value outside a key");
            ReadValue(line, end, key);
        }
        // steps_ is a member, so without the move the whole list would be copied.
        return std::move(steps_);
    }

private:
    // Names the line read last. For a value or key that runs over several lines this is where
    // reading stopped, not where it began.
    [[noreturn]] void Fail(const std::string& what) const {
        throw MachineError(fileName_ + " line " + std::to_string(lines_.Number()) + ": " + what);
    }

    void Add(RegTextStep step) { steps_.push_back(std::move(step)); }

    // A quoted text with the escapes \\ and \"; *rest starts after the opening quote and, on return, holds
    // what follows the closing quote. A text may run on over line breaks (they belong to it).
    std::string ReadQuoted(std::string* rest, std::string* end) {
        std::string out;
        std::string_view text = *rest;
        while (true) {
            for (std::size_t i = 0; i < text.size(); ++i) {
                const char c = text[i];
                // The remainder is copied into a new string before it replaces *rest, because text
                // still views the old one.
                if (c == '"') {
                    *rest = std::string(text.substr(i + 1));
                    return out;
                }
                if (c == '\\') {
                    // Also refuses a backslash at the end of a line: in quoted text it does not
                    // mean continuation, as it does in a hex list.
                    if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                        Fail("a backslash in a quoted text must be followed by \\ or \"");
                    out += text[++i];
                } else {
                    out += c;
                }
            }
            // Checked once for each line that leaves the quote open, so an unclosed text cannot
            // grow through the whole file. The line with the closing quote returns earlier, and
            // ReadValue checks the final size.
            if (out.size() > kMaxValueSize)
                Fail(ValueBeyondLimits({}, out.size()));
            // The new line's end goes into lineEnd_ first, because *end still holds the break of
            // the line just finished, which belongs to the text and is appended next.
            if (end->empty() || !lines_.Next(rest, &lineEnd_))
                Fail("a quoted text has no closing quote");
            out += *end;
            *end = lineEnd_;
            // Next has overwritten *rest, so the old view must not be used any more.
            text = *rest;
        }
    }

    // end is a copy that ReadQuoted moves along: if the name runs over lines, the data after it
    // starts with the end of the line actually reached. Read passes in lines that are not blank,
    // so front() below is valid.
    void ReadValue(const std::string& line, std::string end, const std::string& key) {
        std::string rest(Trim(line));
        std::string name;
        // With @ the name stays empty, which stands for the key's default value, as in
        // AppendValue.
        if (rest.front() == '@') {
            rest.erase(0, 1);
        } else if (rest.front() == '"') {
            rest.erase(0, 1);
            name = ReadQuoted(&rest, &end);
        } else {
            Fail("a value line must begin with a quoted name or @");
        }
        if (name.size() > kMaxValueNameLength)
            Fail(ValueBeyondLimits(name, 0));
        std::string_view after = Trim(rest);
        if (after.empty() || after.front() != '=')
            Fail("expected \"=\" after the value name");
        after = Trim(after.substr(1));
        RegValue value;
        // Only a bare - deletes. A quoted "-" begins with a quote and is stored as text.
        if (after == "-") {
            Add({RegTextStep::Kind::DeleteValue, key, name, {}, lines_.Number()});
            return;
        }
        if (after.starts_with("\"")) {
            std::string quoted(after.substr(1));
            const std::string text = ReadQuoted(&quoted, &end);
            if (!Trim(quoted).empty())
                Fail("unexpected text after the closing quote");
            value.type = kRegSz;
            value.data.assign(text.begin(), text.end());
            // The counterpart of IsPlainText: the file leaves out the closing zero, so "abc" is
            // stored as four bytes and "" as one.
            value.data.push_back(0);
        } else if (after.starts_with("dword:")) {
            const std::string_view digits = after.substr(6);
            // Eight digits fill 32 bits exactly, so the sum below cannot overflow. Fewer are
            // allowed: 1f gives 1 * 16 + 15 = 31.
            if (digits.empty() || digits.size() > 8)
                Fail("a dword needs one to eight hexadecimal digits");
            std::uint32_t dword = 0;
            for (const char c : digits) {
                const int digit = core::HexDigitValue(c);
                if (digit < 0)
                    Fail("a dword needs one to eight hexadecimal digits");
                dword = dword * 16 + static_cast<std::uint32_t>(digit);
            }
            value = RegDword(dword);
        } else if (after.starts_with("hex")) {
            ReadHex(after, &value);
        } else {
            Fail("a value must be a quoted text, dword:XXXXXXXX, hex bytes or -");
        }
        // Measures the data as it will be stored, with the closing zero added and UTF-16 already
        // converted.
        if (const std::string beyond = ValueBeyondLimits(name, value.data.size()); !beyond.empty())
            Fail(beyond);
        Add({RegTextStep::Kind::SetValue, key, std::move(name), std::move(value), lines_.Number()});
    }

    // Reads the type before the colon and then the byte pairs after it. A comma may stand at the
    // end of a continued line or at the start of the next, but not in both places.
    void ReadHex(std::string_view rest, RegValue* value) {
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            Fail("expected \":\" after hex");
        const std::string_view kind = rest.substr(0, colon);
        if (kind == "hex") {
            value->type = kRegBinary;
        } else if (kind.size() > 5 && kind.starts_with("hex(") && kind.back() == ')' && kind.size() <= 13) {
            // The length test leaves 6 to 13 characters, of which "hex(" and ")" take five. One to
            // eight digits remain, which fit in 32 bits.
            std::uint32_t type = 0;
            for (const char c : kind.substr(4, kind.size() - 5)) {
                const int digit = core::HexDigitValue(c);
                if (digit < 0)
                    Fail("the type of hex(...) must be hexadecimal");
                type = type * 16 + static_cast<std::uint32_t>(digit);
            }
            value->type = type;
        } else {
            Fail("expected hex: or hex(N):");
        }
        // The bytes, over continued lines (a line that ends with a backslash goes on in the next), read
        // line by line.
        std::string data;
        std::string_view list = Trim(rest.substr(colon + 1));
        // From the second line on, list views this string. It is refilled only after list has been
        // read to its end.
        std::string next;
        std::string end;
        bool commaBefore = false; // the previous line ended with a comma
        while (true) {
            const bool continued = list.ends_with("\\");
            if (continued)
                list = Trim(list.substr(0, list.size() - 1));
            if (commaBefore && list.empty() && !continued)
                Fail("a comma after the last hex byte");
            while (!list.empty()) {
                if (list.size() < 2 || core::HexDigitValue(list[0]) < 0 || core::HexDigitValue(list[1]) < 0)
                    Fail("hex bytes must be pairs of hexadecimal digits separated by commas");
                data += static_cast<char>(core::HexDigitValue(list[0]) * 16 + core::HexDigitValue(list[1]));
                list = Trim(list.substr(2));
                commaBefore = false;
                if (list.empty())
                    break;
                if (list.front() != ',')
                    Fail("hex bytes must be pairs of hexadecimal digits separated by commas");
                list = Trim(list.substr(1));
                commaBefore = true;
            }
            // A rough limit that stops an endless continued list early; ReadValue applies the
            // exact one to the converted data.
            if (data.size() > kMaxValueSize * 2) // UTF-16 text is halved below
                Fail(ValueBeyondLimits({}, data.size()));
            // A line without a backslash ends the list, and "hex:" with nothing after it gives a
            // value of no bytes.
            if (!continued) {
                if (commaBefore)
                    Fail("a comma after the last hex byte");
                break;
            }
            if (!lines_.Next(&next, &end))
                Fail("the file ends inside a continued value");
            list = Trim(next);
            if (!commaBefore && !data.empty() && list.starts_with(",")) { // the comma on the next line
                list = Trim(list.substr(1));
                commaBefore = true;
            }
        }
        // Reverses the conversion in AppendValue: 41 00 00 00 becomes 41 00. It needs the complete
        // data, since a line may end between the two bytes of one character.
        if (format_ == RegFormat::Regedit5 && IsTextType(value->type)) {
            std::string ansi;
            if (!core::Utf16leToAnsi(data, &ansi))
                Fail("a text value whose UTF-16 bytes hold a character outside Windows code page 1252");
            data = std::move(ansi);
        }
        value->data.assign(data.begin(), data.end());
    }

    Lines lines_;
    RegFormat format_;
    const std::string& fileName_;
    std::string lineEnd_;
    std::vector<RegTextStep> steps_;
};

[[noreturn]] void FailAt(const std::string& fileName, std::string_view before, const std::string& what) {
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    throw MachineError(fileName + " line " + std::to_string(line) + ": " + what);
}

} // namespace

// The result is single-byte text in either format; only the header and the hex form of text types
// differ. Key paths are written without escapes, as Read expects them, and an empty path gives the
// root key alone in its brackets.
std::string RegTextOf(const std::vector<RegKey>& keys, RegFormat format, std::string_view lineEnd) {
    std::string out(format == RegFormat::Regedit4 ? kHeader4 : kHeader5);
    out += lineEnd;
    out += lineEnd;
    for (const RegKey& key : keys) {
        out += '[';
        out += kRootKeyName;
        if (!key.path.empty()) {
            out += '\\';
            out += key.path;
        }
        out += ']';
        out += lineEnd;
        for (const auto& entry : key.values)
            AppendValue(out, entry, format, lineEnd);
        out += lineEnd;
    }
    return out;
}

// format must be the one given to RegTextOf, because header and encoding belong together:
// ReadRegText refuses REGEDIT4 in a UTF-16 file.
std::string RegFileBytes(const std::string& text, RegFormat format) {
    if (format == RegFormat::Regedit4)
        return text;
    return "\xFF\xFE" + core::AnsiToUtf16le(text);
}

// Answers whether the bytes so far can still become a .reg file. An unfinished first line need
// only be the beginning of a header, a finished one must equal it: "REGE" passes, but "REGE"
// followed by a line break does not.
bool CanStartRegText(std::string_view start) {
    // The header is ASCII: in UTF-16LE every unit of its line has a zero high byte.
    const bool utf16 = start.starts_with("\xFF\xFE");
    if (utf16)
        start.remove_prefix(2);
    else if (start.starts_with("\xEF\xBB\xBF"))
        start.remove_prefix(3);
    const std::size_t step = utf16 ? 2 : 1;
    std::string line;
    bool complete = false;
    // In UTF-16 an odd last byte is left alone, as the other half of its unit has not arrived.
    for (std::size_t i = 0; i + step <= start.size(); i += step) {
        if (utf16 && start[i + 1] != 0)
            return false;
        const char c = start[i];
        if (c == '\n') {
            // Blank lines before the header are skipped, as in ReadRegText. Trim keeps "\r", so a
            // line holding just that needs its own test.
            if (!Trim(line).empty() && Trim(line) != "\r") {
                complete = true;
                break;
            }
            line.clear();
        } else {
            line += c;
        }
    }
    std::string_view header = Trim(line);
    if (header.ends_with("\r"))
        header = Trim(header.substr(0, header.size() - 1));
    for (const std::string_view expected : {kHeader4, kHeader5}) {
        // An empty line is the beginning of either header, so an empty start gives true.
        if (complete ? header == expected : expected.starts_with(header))
            return true;
    }
    return header.empty() && !complete; // blank lines so far
}

std::vector<RegTextStep> ReadRegText(std::string_view bytes, const std::string& fileName) {
    std::string text;
    bool unicode = false;
    if (bytes.starts_with("\xFF\xFE")) {
        if (!core::Utf16leToAnsi(bytes.substr(2), &text))
            FailAt(fileName, text, "a character outside Windows code page 1252, or a broken UTF-16 text");
        unicode = true;
    } else {
        text = std::string(bytes);
        if (text.starts_with("\xEF\xBB\xBF")) {
            text.erase(0, 3);
            unicode = true;
        }
    }
    // the header: the first line that is not empty
    std::size_t start = 0;
    int headerLine = 1;
    while (start < text.size() && (text[start] == '\r' || text[start] == '\n' || text[start] == ' ')) {
        headerLine += text[start] == '\n';
        ++start;
    }
    const std::size_t stop = std::min(text.find('\n', start), text.size());
    const std::string_view header = Trim(std::string_view(text).substr(start, stop - start));
    const std::string_view clean = header.ends_with("\r") ? header.substr(0, header.size() - 1) : header;
    RegFormat format;
    // REGEDIT4 means single-byte text, so this header is not accepted after a UTF-16 mark.
    if (clean == kHeader4 && !bytes.starts_with("\xFF\xFE")) {
        format = RegFormat::Regedit4;
    } else if (clean == kHeader5) {
        format = RegFormat::Regedit5;
        if (!unicode) { // without a byte-order mark: UTF-8
            // Converted line by line so that an error can name its line. Cutting at "\n" cannot
            // split a character, since the bytes of a longer UTF-8 sequence are all 0x80 or above.
            std::size_t lineStart = 0;
            std::string ansi;
            while (lineStart < text.size()) {
                // Points just past the line break, or to the end of the text when there is none:
                // find then gives npos, and min brings it down to the last index. The loop
                // condition keeps size() - 1 from wrapping.
                const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size() - 1) + 1;
                const auto converted =
                    core::Utf8ToAnsi(std::string_view(text).substr(lineStart, lineEnd - lineStart));
                if (!converted)
                    FailAt(fileName, std::string_view(text).substr(0, lineStart),
                           "not UTF-8, or a character outside Windows code page 1252");
                ansi += *converted;
                lineStart = lineEnd;
            }
            text = std::move(ansi);
        }
    } else {
        throw MachineError(fileName + " line " + std::to_string(headerLine) +
                           ": expected the header \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
    }
    // start still fits after the conversion, because everything up to the end of the header is
    // ASCII and keeps its length.
    const std::size_t bodyStart = std::min(text.find('\n', start), text.size());
    // the reader counts lines from the header's
    std::string body(static_cast<std::size_t>(headerLine), '\n');
    body += text.substr(bodyStart == text.size() ? bodyStart : bodyStart + 1);
    // The Reader keeps a view of body and a reference to fileName, so both must live until Read
    // returns.
    Reader reader(body, format, fileName);
    return reader.Read();
}

} // namespace machine
