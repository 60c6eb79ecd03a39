/*
 * Holds a registry tree in memory and converts it to and from regedit's export text. The tree is a
 * flat map from each key's folded full path to the key, with the root kept outside it, so a lookup
 * folds the path first and a subtree is a range of paths with a common prefix. A key's values stay
 * in a plain list that is searched without regard to letter case. Reading goes line by line: a key
 * line creates the key that the value lines after it go into. Writing walks the map in path order.
 */
#include "platform/sim/Registry.h"

#include <algorithm>
#include <cstdio>

#include "core/HexDigit.h"

namespace platform::sim {

// Changes A to Z and leaves other bytes, those of UTF-8 letters included, as they are, whatever
// the locale. FoldChar has to follow the same rule, or value names would match differently from
// key paths.
std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

namespace {

char FoldChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool EqualsFolded(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters of b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return FoldChar(x) == FoldChar(y); });
}

bool ContainsFolded(std::string_view text, std::string_view part) {
    // For an empty part std::search returns the beginning, which in an empty text is also the end,
    // so without this test an empty part would not be found there.
    if (part.empty())
        return true;
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                [](char x, char y) { return FoldChar(x) == FoldChar(y); });
    return it != text.end();
}

bool SplitKeyPath(std::string_view path, std::vector<std::string>* names) {
    names->clear();
    if (path.empty())
        return true;
    // One trailing backslash is dropped: "A\B\" gives A and B. "A\\B" and a lone "\" leave an
    // empty name and fail, with the names found before it still in the list.
    if (path.back() == '\\')
        path.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view name =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (name.empty())
            return false;
        names->emplace_back(name);
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

bool RelativeKeyPath(std::string_view fullPath, std::string* relative) {
    // On a text shorter than the root's name substr gives what there is, and the comparison fails
    // on the size. The substr below therefore starts at or before the end and cannot throw.
    if (!EqualsFolded(fullPath.substr(0, kRootKeyName.size()), kRootKeyName))
        return false;
    std::string_view rest = fullPath.substr(kRootKeyName.size());
    if (!rest.empty()) {
        // Without this test a longer name that merely begins with the root's name would pass as
        // the root.
        if (rest.front() != '\\')
            return false;
        rest.remove_prefix(1);
    }
    std::vector<std::string> names;
    if (!SplitKeyPath(rest, &names))
        return false;
    // Written only after every test has passed, so a failure leaves *relative as it was. Joining
    // the names again also loses a trailing backslash.
    relative->clear();
    for (const auto& name : names) {
        if (!relative->empty())
            *relative += '\\';
        *relative += name;
    }
    return true;
}

bool Registry::KeyExists(std::string_view path) const {
    return FindKey(path) != nullptr;
}

const RegKey* Registry::FindKey(std::string_view path) const {
    if (path.empty())
        return &root_;
    const auto it = keys_.find(FoldCase(path));
    return it == keys_.end() ? nullptr : &it->second;
}

RegKey* Registry::FindKey(std::string_view path) {
    // The cast gives back the write access that the caller already has, since this overload runs
    // on a registry that is not const.
    return const_cast<RegKey*>(static_cast<const Registry*>(this)->FindKey(path));
}

// Creates the missing keys above path too, and returns a key that exists without touching it; an
// empty path gives the root. With "Software" stored, "SOFTWARE\Foo" finds "software" and then adds
// "software\foo", whose path reads "Software\Foo".
RegKey& Registry::CreateKey(std::string_view path) {
    std::vector<std::string> names;
    SplitKeyPath(path, &names);
    RegKey* key = &root_;
    std::string current;
    for (const auto& name : names) {
        if (!current.empty())
            current += '\\';
        current += name;
        auto [it, inserted] = keys_.try_emplace(FoldCase(current));
        if (inserted) {
            // a new key keeps the letter case of its parent's existing path and its own given name
            it->second.path = key == &root_ ? name : key->path + '\\' + name;
        }
        key = &it->second;
    }
    return *key;
}

bool Registry::HasSubkeys(std::string_view path) const {
    // The backslash keeps "a\bc" from counting as a subkey of "a\b". For the root the prefix is
    // empty and fits the first key in the map.
    const std::string prefix = path.empty() ? std::string() : FoldCase(path) + '\\';
    const auto it = keys_.lower_bound(prefix);
    return it != keys_.end() && it->first.starts_with(prefix);
}

bool Registry::DeleteKey(std::string_view path) {
    if (path.empty())
        return false;
    // Erases this one entry. Keys below it would stay in the map without a parent, so HasSubkeys
    // is the question to ask first.
    return keys_.erase(FoldCase(path)) > 0;
}

bool Registry::DeleteTree(std::string_view path) {
    if (path.empty() || !KeyExists(path))
        return false;
    const std::string folded = FoldCase(path);
    const std::string prefix = folded + '\\';
    // A key and its subtree need not be neighbours: "a\b c" sorts between "a\b" and "a\b\c", as a
    // blank comes before the backslash. The loop therefore starts at the prefix, and the key
    // itself is erased separately.
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix);)
        it = keys_.erase(it);
    keys_.erase(folded);
    return true;
}

const RegValue* Registry::FindValue(std::string_view path, std::string_view name) const {
    const RegKey* key = FindKey(path);
    if (key == nullptr)
        return nullptr;
    for (const auto& entry : key->values) {
        if (EqualsFolded(entry.name, name))
            return &entry.value;
    }
    return nullptr;
}

void Registry::SetValue(std::string_view path, std::string_view name, RegValue value) {
    // The key must exist, because the pointer is used without a test. The text reader keeps to
    // this by creating the key of a key line before it reads the values.
    RegKey* key = FindKey(path);
    for (auto& entry : key->values) {
        if (EqualsFolded(entry.name, name)) {
            // A replaced value keeps its place in the list and the letter case in which its name
            // was first set.
            entry.value = std::move(value);
            return;
        }
    }
    key->values.push_back({std::string(name), std::move(value)});
}

bool Registry::DeleteValue(std::string_view path, std::string_view name) {
    RegKey* key = FindKey(path);
    if (key == nullptr)
        return false;
    const auto it = std::find_if(key->values.begin(), key->values.end(),
                                 [&](const RegValueEntry& entry) { return EqualsFolded(entry.name, name); });
    if (it == key->values.end())
        return false;
    key->values.erase(it);
    return true;
}

// The keys come in the order of their folded paths, without the root. The pointers lead into the
// registry itself and must not be used after their key is deleted.
std::vector<const RegKey*> Registry::Keys() const {
    std::vector<const RegKey*> keys;
    keys.reserve(keys_.size());
    for (const auto& [folded, key] : keys_)
        keys.push_back(&key);
    return keys;
}

// ---------------------------------------------------------------------------------------------------------
// The export text

namespace {

constexpr std::string_view kHeader4 = "REGEDIT4";
// The reader accepts either header and parses what follows in the same way; ToText writes the
// REGEDIT4 one.
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        // ReadQuoted undoes exactly these two escapes and rejects others, so the two must change
        // together.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

// A REG_SZ that is a plain text followed by one zero, without line breaks, is written as "text".
bool IsPlainText(const RegValue& value) {
    if (value.type != kRegSz || value.data.empty() || value.data.back() != 0)
        return false;
    // The range leaves out the final zero. Line breaks need the hex form because the reader cuts
    // the text into lines before it looks at quotes.
    return std::none_of(value.data.begin(), value.data.end() - 1,
                        [](std::uint8_t b) { return b == 0 || b == '\n' || b == '\r'; });
}

void AppendValue(std::string& out, const RegValueEntry& entry) {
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
        // The lowest byte comes first: 78 56 34 12 becomes dword:12345678. The top byte is made
        // unsigned before the shift, which could otherwise reach the sign bit of an int. A dword
        // of another size than four bytes takes the hex form below and so keeps its bytes.
        const std::uint32_t dword = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                    (static_cast<std::uint32_t>(value.data[3]) << 24);
        std::snprintf(text, sizeof text, "dword:%08x", dword);
        line += text;
    } else {
        // The longest text here is "hex(ffffffff):", 14 characters and the closing zero.
        char text[16];
        if (value.type == 3)
            line += "hex:";
        else {
            std::snprintf(text, sizeof text, "hex(%x):", value.type);
            line += text;
        }
        for (std::size_t i = 0; i < value.data.size(); ++i) {
            std::snprintf(text, sizeof text, "%02x", value.data[i]);
            line += text;
            if (i + 1 < value.data.size()) {
                line += ',';
                // The break comes after a comma and never after the last byte, so a backslash at
                // the end promises more bytes. A continuation line holds up to 25 of them: 2 + 25
                // * 3 = 77 is the first length above 76.
                if (line.size() > 76) { // regedit's continuation: a backslash, then two blanks
                    out += line;
                    out += "\\\n";
                    line = "  ";
                }
            }
        }
    }
    out += line;
    out += '\n';
}

void AppendKey(std::string& out, const RegKey& key) {
    out += '[';
    out += kRootKeyName;
    // The root has an empty path and is written as its bare name, without a backslash.
    if (!key.path.empty()) {
        out += '\\';
        out += key.path;
    }
    out += "]\n";
    for (const auto& entry : key.values)
        AppendValue(out, entry);
    out += '\n';
}

// Parses one export text into a registry and throws MachineError at the first line it cannot take.
// It keeps a view of the text and a reference to the file name, so both must outlive it, and it
// serves for one Read, which moves the registry out. Key lines, value lines and continued hex
// lines all come through NextLine, which keeps the position and the line number in step.
class RegTextReader {
public:
    RegTextReader(std::string_view text, const std::string& fileName) : text_(text), fileName_(fileName) {}

    Registry Read() {
        // A UTF-8 byte order mark would otherwise stick to the header and make the comparison
        // fail.
        if (text_.starts_with("\xEF\xBB\xBF"))
            text_.remove_prefix(3);
        std::string line;
        bool headerSeen = false;
        std::string currentKey;
        bool inKey = false;
        while (NextLine(&line)) {
            const std::string_view trimmed = Trim(line);
            if (!headerSeen) {
                // Blank lines may stand before the header, but a comment there fails; comments are
                // skipped once the header has been seen.
                if (trimmed.empty())
                    continue;
                if (trimmed != kHeader4 && trimmed != kHeader5)
                    Fail("expected the header \"REGEDIT4\"");
                headerSeen = true;
                continue;
            }
            if (trimmed.empty() || trimmed.front() == ';')
                continue;
            if (trimmed.front() == '[') {
                // A lone "[" fails here as well, since it is its own last character, so the length
                // computed below cannot drop under zero.
                if (trimmed.back() != ']')
                    Fail("a key line must end with \"]\"");
                const std::string_view full = trimmed.substr(1, trimmed.size() - 2);
                if (full.starts_with("-"))
                    Fail("key deletions (\"[-...]\") have no place in a machine's registry");
                if (!RelativeKeyPath(full, &currentKey))
                    Fail("a key must be HKEY_LOCAL_MACHINE or a path below it, without empty names");
                // A key that is listed twice is not an error: its later values join the earlier
                // ones, and for a repeated name the last value wins.
                registry_.CreateKey(currentKey);
                inKey = true;
                continue;
            }
            if (!inKey)
                Fail("a value before the first key");
            ReadValue(trimmed, currentKey);
        }
        if (!headerSeen)
            Fail("the file is empty; expected the header \"REGEDIT4\"");
        return std::move(registry_);
    }

private:
    bool NextLine(std::string* line) {
        // A line break at the very end of the text does not produce one more empty line.
        if (position_ >= text_.size())
            return false;
        const std::size_t end = text_.find('\n', position_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        *line = std::string(text_.substr(position_, stop - position_));
        if (!line->empty() && line->back() == '\r')
            line->pop_back();
        position_ = end == std::string_view::npos ? text_.size() : end + 1;
        ++lineNumber_;
        return true;
    }

    static std::string_view Trim(std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw MachineError(fileName_ + " line " + std::to_string(std::max(lineNumber_, 1)) + ": " + what);
    }

    // A quoted text with the escapes \\ and \"; text starts after the opening quote. Returns the rest after
    // the closing quote.
    std::string_view ReadQuoted(std::string_view text, std::string* out) const {
        out->clear();
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"')
                return text.substr(i + 1);
            if (c == '\\') {
                if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                    Fail("a backslash in a quoted text must be followed by \\ or \"");
                *out += text[++i];
            } else {
                *out += c;
            }
        }
        Fail("a quoted text has no closing quote");
    }

    void ReadValue(std::string_view line, const std::string& key) {
        std::string name;
        std::string_view rest;
        if (line.front() == '@') {
            // The name stays empty, which is how the key's default value is stored and what
            // AppendValue writes as "@".
            rest = line.substr(1);
        } else if (line.front() == '"') {
            rest = ReadQuoted(line.substr(1), &name);
        } else {
            Fail("a value line must begin with a quoted name or @");
        }
        rest = Trim(rest);
        if (rest.empty() || rest.front() != '=')
            Fail("expected \"=\" after the value name");
        rest = Trim(rest.substr(1));
        RegValue value;
        if (rest.starts_with("\"")) {
            std::string text;
            const std::string_view after = Trim(ReadQuoted(rest.substr(1), &text));
            if (!after.empty())
                Fail("unexpected text after the closing quote");
            value.type = kRegSz;
            value.data.assign(text.begin(), text.end());
            // The quoted form leaves out the final zero, so it is added here and IsPlainText will
            // choose the same form on writing.
            value.data.push_back(0);
        } else if (rest.starts_with("dword:")) {
            const std::string_view digits = rest.substr(6);
            // Eight digits fill 32 bits, so the sum below cannot overflow. A blank after the colon
            // is not trimmed and fails as a digit.
            if (digits.empty() || digits.size() > 8)
                Fail("a dword needs one to eight hexadecimal digits");
            std::uint32_t dword = 0;
            for (const char c : digits) {
                const int digit = HexDigitValue(c);
                if (digit < 0)
                    Fail("a dword needs one to eight hexadecimal digits");
                dword = dword * 16 + static_cast<std::uint32_t>(digit);
            }
            value = RegDword(dword);
        } else if (rest.starts_with("hex")) {
            ReadHex(rest, &value);
        } else if (rest == "-") {
            Fail("value deletions (\"=-\") have no place in a machine's registry");
        } else {
            Fail("a value must be a quoted text, dword:XXXXXXXX or hex bytes");
        }
        registry_.SetValue(key, name, std::move(value));
    }

    void ReadHex(std::string_view rest, RegValue* value) {
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            Fail("expected \":\" after hex");
        const std::string_view kind = rest.substr(0, colon);
        if (kind == "hex") {
            value->type = 3;
        } else if (kind.size() > 5 && kind.starts_with("hex(") && kind.back() == ')' && kind.size() <= 13) {
            std::uint32_t type = 0;
            // The kind is 6 to 13 characters long here, which means one to eight digits, and the
            // type fits 32 bits. For "hex(7)" the substr takes one character from position 4.
            for (const char c : kind.substr(4, kind.size() - 5)) {
                const int digit = HexDigitValue(c);
                if (digit < 0)
                    Fail("the type of hex(...) must be hexadecimal");
                type = type * 16 + static_cast<std::uint32_t>(digit);
            }
            value->type = type;
        } else {
            Fail("expected hex: or hex(N):");
        }
        std::string bytes(rest.substr(colon + 1));
        // continued lines: the line ends with a backslash
        while (!bytes.empty() && Trim(bytes).ends_with("\\")) {
            std::string_view trimmed = Trim(bytes);
            // trimmed is a view of bytes, so the shortened text is built as a new string before
            // bytes is replaced.
            bytes = std::string(trimmed.substr(0, trimmed.size() - 1));
            std::string next;
            // Taking the next line through NextLine moves the reader on, so Read does not see the
            // line again. An error in the byte list is reported at the last line of the value.
            if (!NextLine(&next))
                Fail("the file ends inside a continued value");
            bytes += Trim(next);
        }
        std::string_view list = Trim(bytes);
        // An empty list is valid and gives a value without bytes, which AppendValue writes as a
        // bare "hex:" or "hex(N):".
        while (!list.empty()) {
            if (list.size() < 2 || HexDigitValue(list[0]) < 0 || HexDigitValue(list[1]) < 0)
                Fail("hex bytes must be pairs of hexadecimal digits separated by commas");
            value->data.push_back(
                static_cast<std::uint8_t>(HexDigitValue(list[0]) * 16 + HexDigitValue(list[1])));
            list = Trim(list.substr(2));
            if (list.empty())
                break;
            if (list.front() != ',')
                Fail("hex bytes must be pairs of hexadecimal digits separated by commas");
            list = Trim(list.substr(1));
            if (list.empty())
                Fail("a comma after the last hex byte");
        }
    }

    std::string_view text_;
    const std::string& fileName_;
    std::size_t position_ = 0;
    int lineNumber_ = 0;
    Registry registry_;
};

} // namespace

std::string Registry::ToText() const {
    std::string out(kHeader4);
    out += "\n\n";
    // The root always exists, so it needs a line only when it has values. Other keys are written
    // even when empty, or they would be lost.
    if (!root_.values.empty())
        AppendKey(out, root_);
    // A folded path sorts before the paths below it, so parents come first. That matters on
    // reading: a child read first would create its parent with the letter case of the child's
    // line.
    for (const auto& [folded, key] : keys_)
        AppendKey(out, key);
    return out;
}

Registry Registry::FromText(std::string_view text, const std::string& fileName) {
    return RegTextReader(text, fileName).Read();
}

} // namespace platform::sim
