// One line of a script, read into a command.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tk::scripted {

enum class Verb {
    Click,
    Menu,
    SysCommand,
    Type,
    Select,
    Tab,
    KeyEnter,
    KeyEscape,
    Close,
    FileAnswer,
    FileCancel,
    ShowControl,
    ShowMenu,
    ShowList,
    ShowTabs,
    ShowSysMenu,
};

struct ScriptCommand {
    Verb verb = Verb::Close;
    int id = 0;
    std::string text{};
};

// A line that no command reads; what() says why.
class ScriptLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command of a line; nothing for a blank line or a comment (a line whose first non-blank is "#").
std::optional<ScriptCommand> ParseScriptLine(std::string_view line);

} // namespace tk::scripted
