// The toolkit backend of the unit tests and the fuzz targets: no window, no screen. It records every message
// box and file dialog, answers file dialogs from a queue and plays queued user actions in modal dialogs.
// Built only with the tests and the fuzz targets.
#pragma once

#include <deque>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/Toolkit.h"

namespace tk::testing {

struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    bool operator==(const ShownMessage&) const = default;
};
// "message ICON "CAPTION" "TEXT"", as a test's failure shows it.
void PrintTo(const ShownMessage& message, std::ostream* out);

class RecordingBackend final : public Backend {
public:
    using Action = std::function<void(CDialog&)>;

    std::vector<ShownMessage> messages;         // every message box shown, oldest first
    std::vector<FileDialogRequest> fileDialogs; // every file dialog shown, oldest first
    // Answers of the next file dialogs, oldest first; nothing is a cancelled dialog.
    std::deque<std::optional<std::string>> fileAnswers;
    // What the user does in the next modal dialog, one action after another; a dialog still open when they
    // are used up is cancelled (Escape).
    std::deque<Action> modalActions;
    // Called for a file dialog that finds no queued answer, before it is cancelled (a test reports it).
    std::function<void(const FileDialogRequest&)> unanswered;

    // Forgets what was shown and what was queued (not what unanswered does).
    void Reset();

    void RunModalLoop(CDialog& dialog) override;
    void ModalClosed(CDialog& dialog, int result) override;
    void PageCreated(CPropertyPage& page) override;
    int ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption,
                       MessageIcon icon) override;
    std::optional<std::string> ShowFileDialog(const CWnd* owner, const FileDialogRequest& request) override;
};

} // namespace tk::testing
