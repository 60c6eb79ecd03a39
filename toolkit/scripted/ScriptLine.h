// One line of a script, read into a command.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/Toolkit.h"

namespace tk::scripted {

enum class Verb {
    Click,
    ClickPage, // a click on the surface of the page on top, where it has no control
    Menu,
    SysCommand,
    Type,
    Select,
    DropDown, // opens a combo box's list and closes it again, choosing nothing
    Tab,
    KeyEnter,
    KeyEscape,
    Key, // another key: ScriptCommand::key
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
    tk::Key key = tk::Key::Space; // Verb::Key
};

// A line that no command reads; what() says why.
class ScriptLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command of a line as the program takes it: its string in the program's code page 1252 (a script is
// UTF-8). A string with a character that code page lacks is a ScriptLineError as well; what() is in code page
// 1252 too.
std::optional<ScriptCommand> ParseProgramScriptLine(std::string_view line);

// The lines of a script, without their line ends ("\n" or "\r\n"); a last line without one counts too.
std::vector<std::string> ScriptLines(const std::string& script);

// The command of a line; nothing for a blank line or a comment (a line whose first non-blank is "#").
std::optional<ScriptCommand> ParseScriptLine(std::string_view line);

} // namespace tk::scripted
