// The scripted toolkit backend: a script of user actions plays the user, and a transcript records what the
// program shows (dialogs opening and closing, pages created, message boxes, file dialogs, answers to `show`).
//
// A modal run prints `open`, then reads script lines one at a time and does each on the topmost window until
// its dialog ends. When the script runs out, Escape is pressed on the topmost window until the program ends.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "toolkit/Toolkit.h"

namespace tk::scripted {

// Exit statuses of a run.
inline constexpr int kEnded = 0;       // the program ended
inline constexpr int kScriptError = 2; // a line asked for something a user could not do
inline constexpr int kLeftOpen = 3;    // a dialog stayed open after the script had run out

class Player;

// The backend itself. Outside a run, dialogs are cancelled at once, message boxes answered and file dialogs
// cancelled, and nothing is printed.
class ScriptedBackend final : public Backend {
public:
    ScriptedBackend() = default;
    ~ScriptedBackend() override;

    // Runs program (the whole program, from its start to its end) with script as its user, writing the
    // transcript to transcript, with this backend installed for the run. An error stops the run at once: the
    // program's stack unwinds, no further handler runs.
    int Run(const std::string& script, std::ostream& transcript, const std::function<void()>& program);

    void RunModalLoop(CDialog& dialog) override;
    void ModalClosed(CDialog& dialog, int result) override;
    void PageCreated(CPropertyPage& page) override;
    int ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption,
                       MessageIcon icon) override;
    std::optional<std::string> ShowFileDialog(const CWnd* owner, const FileDialogRequest& request) override;

private:
    Player* current_ = nullptr; // the run under way, if any
};

} // namespace tk::scripted
