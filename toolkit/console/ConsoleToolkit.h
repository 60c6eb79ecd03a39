// The console toolkit backend: the program runs without any window and without a user at a screen.
//
// The first dialog that opens (the main window) is handed to the caller's work, which acts in it with the
// same commands its menu and buttons send; when the work returns, that dialog is ended with Cancel directly,
// so its own Cancel handling (the main window's exit routine) does not run. Any other dialog that opens is
// ended at once with Cancel. Message boxes are printed as text: error boxes on the error stream, every other
// box on the output stream. A file dialog takes the path queued for it, and is cancelled when none is queued.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "toolkit/Toolkit.h"

namespace tk::console {

struct RunReport {
    bool worked = false; // the first dialog opened and the work ran in it
    int errors = 0;      // error message boxes shown during the run
};

// Sends command id to window as its menu or one of its buttons would: to the window that owns control id
// (the window itself or the page on top), else to the window. The control's enabled state is not consulted.
void SendCommand(CDialog& window, int id);

// A message box as text lines: the caption, ": " and the first line of the text, then every further line of
// the text indented by two blanks. Tabs are blanks, blanks at the ends of lines and empty lines go.
std::string MessageText(const std::string& caption, const std::string& text);

struct Console;

// The backend itself. Outside a run, dialogs are ended at once, message boxes go nowhere and file dialogs are
// cancelled.
class ConsoleBackend : public Backend {
public:
    ConsoleBackend() = default;
    ~ConsoleBackend() override;

    // Runs program (from its start to its end) with work playing the user in its first dialog, with this
    // backend installed for the run.
    RunReport Run(const std::function<void()>& program, const std::function<void(CDialog&)>& work,
                  std::ostream& out, std::ostream& err);
    // The path the next file dialog of the run gives as the user's choice.
    void AnswerNextFileDialog(const std::string& path);
    // Error message boxes shown so far in the current run; 0 outside a run.
    int ErrorCount() const;

    void RunModalLoop(CDialog& dialog) override;
    void ModalClosed(CDialog& dialog, int result) override;
    void PageCreated(CPropertyPage& page) override;
    int ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption,
                       MessageIcon icon) override;
    std::optional<std::string> ShowFileDialog(const CWnd* owner, const FileDialogRequest& request) override;

private:
    Console* current_ = nullptr; // the run under way, if any
};

} // namespace tk::console
