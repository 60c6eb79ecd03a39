// A toolkit backend for unit tests: records every message box and file dialog, answers file dialogs from a
// queue and plays queued user actions in modal dialogs.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "toolkit/Toolkit.h"

namespace fake {

struct ShownMessage {
    std::string text;
    std::string caption;
    tk::MessageIcon icon;
    bool operator==(const ShownMessage&) const = default;
};
void PrintTo(const ShownMessage& message, std::ostream* out);

struct FakeToolkit {
    std::vector<ShownMessage> messages;
    std::vector<tk::FileDialogRequest> fileDialogs;
    // Answers of the next file dialogs, oldest first; nothing is a cancelled dialog.
    std::deque<std::optional<std::string>> fileAnswers;
    // What the user does in the next modal dialog, one action after another; a dialog still open when they
    // are used up is cancelled.
    std::deque<std::function<void(tk::CDialog&)>> modalActions;

    void Reset() { *this = FakeToolkit{}; }
};

// The one backend state of the test program.
FakeToolkit& Toolkit();

// The backend itself, answering from Toolkit(); the test program's main installs it.
class FakeBackend final : public tk::Backend {
public:
    void RunModalLoop(tk::CDialog& dialog) override;
    void ModalClosed(tk::CDialog& dialog, int result) override;
    void PageCreated(tk::CPropertyPage& page) override;
    int ShowMessageBox(const tk::CWnd* owner, const std::string& text, const std::string& caption,
                       tk::MessageIcon icon) override;
    std::optional<std::string> ShowFileDialog(const tk::CWnd* owner,
                                              const tk::FileDialogRequest& request) override;
};

} // namespace fake
