/*
 * Plays the user from two queues: modal runs take actions from one, file dialogs take answers from
 * the other. Message boxes and file dialog requests are appended to public vectors for the test to
 * read afterwards. Both queues are used from the front, so a test fills them before the program
 * reaches the dialog.
 */
#include "toolkit/testing/RecordingToolkit.h"

#include <ostream>

namespace tk::testing {

void PrintTo(const ShownMessage& message, std::ostream* out) {
    *out << "message " << static_cast<int>(message.icon) << " " << Quote(message.caption) << " "
         << Quote(message.text);
}

void RecordingBackend::Reset() {
    messages.clear();
    fileDialogs.clear();
    fileAnswers.clear();
    modalActions.clear();
}

void RecordingBackend::RunModalLoop(CDialog& dialog) {
    while (!dialog.IsEnded() && !modalActions.empty()) {
        // Taken off the queue before it runs: an action may open a nested modal run, which goes on
        // with the next action of the same queue.
        const Action action = std::move(modalActions.front());
        modalActions.pop_front();
        action(dialog);
    }
    if (!dialog.IsEnded())
        dialog.UserEscape();
}

void RecordingBackend::ModalClosed(CDialog&, int) {}

void RecordingBackend::PageCreated(CPropertyPage&) {}

int RecordingBackend::ShowMessageBox(const CWnd*, const std::string& text, const std::string& caption,
                                     MessageIcon icon) {
    messages.push_back({text, caption, icon});
    return IDOK;
}

std::optional<std::string> RecordingBackend::ShowFileDialog(const CWnd*, const FileDialogRequest& request) {
    fileDialogs.push_back(request);
    if (fileAnswers.empty()) {
        if (unanswered)
            unanswered(request);
        return std::nullopt;
    }
    std::optional<std::string> answer = std::move(fileAnswers.front());
    fileAnswers.pop_front();
    return answer;
}

} // namespace tk::testing
