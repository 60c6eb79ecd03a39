// What a command of brisquel-ctl came to, for scripts: whether it changed the machine (the state `status`
// reads before and after it), the program's messages with caption, icon and text, and the exit status, as
// one JSON object; the changes a `--check` run predicts; and the advice about a session left over.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/Toolkit.h"
#include "toolkit/console/ConsoleToolkit.h"
#include "tools/brisquel-ctl/Status.h"

namespace pages {
class CDriverPage;
}

namespace ctl {

// One message box the program showed.
struct ShownMessage {
    std::string caption;
    tk::MessageIcon icon = tk::MessageIcon::None;
    std::string text;
};

// The console backend that also records every message box of its runs (it prints the boxes as it always
// does).
class RecordingBackend final : public tk::console::ConsoleBackend {
public:
    int ShowMessageBox(const tk::CWnd* owner, const std::string& text, const std::string& caption,
                       tk::MessageIcon icon) override;

    const std::vector<ShownMessage>& Messages() const { return messages_; }

private:
    std::vector<ShownMessage> messages_;
};

struct CommandResult {
    std::string command;               // "start", "gl enable", ...
    std::optional<std::string> driver; // its command-line name, for the commands of one driver
    bool check = false;                // a --check run: changes are what the command would change
    bool changed = false;
    int exitStatus = 0;
    std::vector<ShownMessage> messages;
    std::vector<std::string> changes; // in the machine's code page
    std::vector<std::string> notes;   // the tool's own messages, without the tool's name
    // A command that collects: the archive's path ("" when none was written); no field otherwise.
    std::optional<std::string> archive;
};

// One JSON object, in UTF-8, ending in a line break.
std::string ResultJson(const CommandResult& result);

// What differs from before to after in what the commands change: the drivers' sessions (running, log file,
// mode, sizes, providers) and the Global Logger's values and provider subkeys. Statistics, sizes and times
// do not count. One line each, in the machine's code page.
std::vector<std::string> Differences(const Status& before, const Status& after);

// The machine as the command named `command` ("start", "apply", "stop", "gl enable", "gl disable") would
// leave it from `before`, with the page's settings as loaded; the page's refusal, when it would refuse, in
// *refusal.
Status Predict(const Status& before, const std::string& command, const pages::CDriverPage& page,
               std::string* refusal);

// The advice after `start` was refused because the driver's session runs: where it writes, what it has
// written and lost, and how to stop it. Lines without the tool's name.
std::vector<std::string> LeftOverAdvice(const std::string& toolName, const DriverStatus& driver);

} // namespace ctl
