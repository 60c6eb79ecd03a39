/*
 * Turns a line of a user-interface script into one ScriptCommand, or throws ScriptLineError with a
 * text for the script's writer. ParseScriptLine splits the line into tokens, picks a branch by the
 * first one and lets Arguments check the count and kind of the rest before a command is built.
 * ParseProgramScriptLine wraps it for callers that need the command's text and the error messages
 * in the program's code page rather than UTF-8. ScriptLines cuts a whole script into the lines to
 * be parsed. No state is kept between calls, so lines can be parsed in any order.
 */
#include "toolkit/scripted/ScriptLine.h"

#include <charconv>
#include <utility>
#include <vector>

#include "core/Ansi.h"
#include "core/Excerpt.h"

namespace tk::scripted {
namespace {

// The quoted flag outlives the quotes themselves, so that a string can be told from a bare word
// with the same letters.
struct Token {
    bool quoted = false;
    std::string text{};
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Blanks separate tokens but are not required around a string: a quote also ends a bare word, so
// type 5"ab" gives type, 5 and the string ab. Bytes of multi-byte UTF-8 characters are all above
// 127 and so cannot be taken for a quote, blank or backslash.
std::vector<Token> Tokenize(std::string_view line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
        } else if (line[i] == '"') {
            Token token{.quoted = true};
            bool closed = false;
            for (++i; i < line.size();) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    token.text += c;
                    continue;
                }
                // A backslash as the line's last character leaves closed false, so it is reported
                // as an unterminated string and nothing is read past the end.
                if (i == line.size())
                    break;
                switch (const char escaped = line[i++]) {
                case 't':
                    token.text += '\t';
                    break;
                case 'n':
                    token.text += '\n';
                    break;
                case '\\':
                case '"':
                    token.text += escaped;
                    break;
                default:
                    throw ScriptLineError(std::string("unknown escape \\") + escaped + " in a string");
                }
            }
            if (!closed)
                throw ScriptLineError("unterminated string");
            tokens.push_back(std::move(token));
        } else {
            const std::size_t start = i;
            while (i < line.size() && !IsBlank(line[i]) && line[i] != '"')
                ++i;
            tokens.push_back({.quoted = false, .text = std::string(line.substr(start, i - start))});
        }
    }
    return tokens;
}

// A command's arguments with the usage text to report when they do not fit.
class Arguments {
public:
    Arguments(std::vector<Token> tokens, std::string usage)
        : tokens_(std::move(tokens)), usage_(std::move(usage)) {}

    // The command word is token 0, hence the one added. Call this before Number or String, whose
    // at() would otherwise throw std::out_of_range for a missing argument instead of a usage
    // message.
    void ExpectCount(std::size_t count) const {
        if (tokens_.size() != count + 1)
            Fail();
    }
    // False for a missing argument and for a quoted one, so it may be asked before the count is
    // checked.
    bool IsWord(std::size_t at, std::string_view word) const {
        return at < tokens_.size() && !tokens_[at].quoted && tokens_[at].text == word;
    }
    int Number(std::size_t at) const {
        const Token& token = tokens_.at(at);
        const std::string& text = token.text;
        // More than two characters are required, so a bare 0x is parsed as decimal, stops at the x
        // and is refused. 0x1F gives 31; 010 has no prefix and gives 10.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const char* first = text.data() + (hex ? 2 : 0);
        const char* last = text.data() + text.size();
        int value = 0;
        const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
        // The end check refuses trailing characters, as in 12a, and the error check a value too
        // large for int. from_chars accepts a minus sign, so negative values need their own test.
        if (token.quoted || text.empty() || error != std::errc() || end != last || value < 0)
            throw ScriptLineError("expected a number, found " + Shown(token) + " (usage: " + usage_ + ")");
        return value;
    }
    std::string String(std::size_t at) const {
        const Token& token = tokens_.at(at);
        if (!token.quoted)
            throw ScriptLineError("expected a string in double quotes, found " + Shown(token) +
                                  " (usage: " + usage_ + ")");
        return token.text;
    }
    [[noreturn]] void Fail() const { throw ScriptLineError("usage: " + usage_); }

private:
    static std::string Shown(const Token& token) {
        return token.quoted ? "a string" : "\"" + core::Excerpt(token.text) + "\"";
    }
    std::vector<Token> tokens_;
    std::string usage_;
};

// The keys of `key` besides Enter and Escape, by their names in a script.
constexpr std::pair<std::string_view, tk::Key> kKeyNames[] = {
    {"space", tk::Key::Space}, {"tab", tk::Key::Tab},     {"shift+tab", tk::Key::ShiftTab},
    {"left", tk::Key::Left},   {"right", tk::Key::Right},
};

ScriptCommand WithId(Verb verb, const Arguments& args) {
    args.ExpectCount(1);
    return {.verb = verb, .id = args.Number(1)};
}

ScriptCommand WithIdAndText(Verb verb, const Arguments& args) {
    args.ExpectCount(2);
    // Braced initializers run left to right, so when both arguments are wrong the number is the
    // one reported.
    return {.verb = verb, .id = args.Number(1), .text = args.String(2)};
}

} // namespace

std::optional<ScriptCommand> ParseProgramScriptLine(std::string_view line) {
    std::optional<ScriptCommand> command;
    try {
        command = ParseScriptLine(line);
    } catch (const ScriptLineError& error) {
        // The message may quote words of the script, which are still UTF-8 here; if it cannot be
        // converted it is passed on unchanged.
        throw ScriptLineError(core::Utf8ToAnsi(error.what()).value_or(error.what()));
    }
    if (!command)
        return command;
    const std::optional<std::string> text = core::Utf8ToAnsi(command->text);
    if (!text)
        throw ScriptLineError("a string holds a character outside Windows code page 1252, or is not UTF-8");
    command->text = *text;
    return command;
}

// Empty lines are kept, so an index plus one is the line's number in the script. A final line
// break adds no extra line: "a\r\n\nb\n" gives a, an empty line and b.
std::vector<std::string> ScriptLines(const std::string& script) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        std::string line = script.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::optional<ScriptCommand> ParseScriptLine(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    // Blank and comment lines end here, which guarantees at least one token for front() below. A #
    // counts only as the first non-blank character; later in the line it is an ordinary word.
    if (first == std::string_view::npos || line[first] == '#')
        return std::nullopt;
    std::vector<Token> tokens = Tokenize(line);
    if (tokens.front().quoted)
        throw ScriptLineError("a line begins with a command, not with a string");
    const std::string verb = tokens.front().text;
    // Copies the tokens, so the show branch can still read them afterwards.
    const auto args = [&tokens](std::string usage) { return Arguments(tokens, std::move(usage)); };

    if (verb == "click") {
        const Arguments a = args("click ID | click page");
        if (a.IsWord(1, "page")) {
            a.ExpectCount(1);
            return ScriptCommand{.verb = Verb::ClickPage};
        }
        return WithId(Verb::Click, a);
    }
    if (verb == "menu")
        return WithId(Verb::Menu, args("menu ID"));
    if (verb == "syscommand")
        return WithId(Verb::SysCommand, args("syscommand ID"));
    if (verb == "type")
        return WithIdAndText(Verb::Type, args("type ID \"TEXT\""));
    if (verb == "select")
        return WithIdAndText(Verb::Select, args("select ID \"TEXT\""));
    if (verb == "dropdown")
        return WithId(Verb::DropDown, args("dropdown ID"));
    if (verb == "tab") {
        const Arguments a = args("tab \"CAPTION\"");
        a.ExpectCount(1);
        return ScriptCommand{.verb = Verb::Tab, .text = a.String(1)};
    }
    if (verb == "key") {
        const Arguments a =
            args("key enter | key escape | key space | key tab | key shift+tab | key left | key right");
        a.ExpectCount(1);
        if (a.IsWord(1, "enter"))
            return ScriptCommand{.verb = Verb::KeyEnter};
        if (a.IsWord(1, "escape"))
            return ScriptCommand{.verb = Verb::KeyEscape};
        for (const auto& [word, key] : kKeyNames) {
            if (a.IsWord(1, word))
                return ScriptCommand{.verb = Verb::Key, .key = key};
        }
        a.Fail();
    }
    if (verb == "close") {
        args("close").ExpectCount(0);
        return ScriptCommand{.verb = Verb::Close};
    }
    if (verb == "file") {
        const Arguments a = args("file \"PATH\" | file cancel");
        a.ExpectCount(1);
        // Only the bare word cancels; "cancel" in quotes is taken as a path.
        if (a.IsWord(1, "cancel"))
            return ScriptCommand{.verb = Verb::FileCancel};
        return ScriptCommand{.verb = Verb::FileAnswer, .text = a.String(1)};
    }
    if (verb == "show") {
        const Arguments a = args("show ID | show menu ID | show list ID | show tabs | show sysmenu");
        // Dropping the word show moves the ID to position 1, where WithId looks for it: show menu
        // 12 becomes menu 12.
        if (a.IsWord(1, "menu"))
            return WithId(Verb::ShowMenu,
                          Arguments(std::vector<Token>(tokens.begin() + 1, tokens.end()), "show menu ID"));
        if (a.IsWord(1, "list"))
            return WithId(Verb::ShowList,
                          Arguments(std::vector<Token>(tokens.begin() + 1, tokens.end()), "show list ID"));
        if (a.IsWord(1, "tabs") || a.IsWord(1, "sysmenu")) {
            a.ExpectCount(1);
            return ScriptCommand{.verb = a.IsWord(1, "tabs") ? Verb::ShowTabs : Verb::ShowSysMenu};
        }
        if (tokens.size() < 2)
            a.Fail();
        return WithId(Verb::ShowControl, a);
    }
    throw ScriptLineError("unknown command \"" + core::Excerpt(verb) + "\"");
}

} // namespace tk::scripted
