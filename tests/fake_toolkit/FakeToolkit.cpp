/*
 * Plays the user's part for dialogs, message boxes and file dialogs, so that tests run without a
 * screen. A test fills modalActions and fileAnswers before the code under test opens anything, and
 * afterwards reads what was recorded in messages and fileDialogs. All of it lives in the one
 * object Toolkit() returns, so it carries over until someone clears it.
 */
#include "FakeToolkit.h"

#include <gtest/gtest.h>

namespace fake {

void PrintTo(const ShownMessage& message, std::ostream* out) {
    *out << "message " << static_cast<int>(message.icon) << " " << ::testing::PrintToString(message.caption)
         << " " << ::testing::PrintToString(message.text);
}

FakeToolkit& Toolkit() {
    static FakeToolkit toolkit;
    return toolkit;
}

using tk::CDialog;
using tk::CPropertyPage;
using tk::CWnd;
using tk::FileDialogRequest;
using tk::IDOK;
using tk::MessageIcon;

void FakeBackend::RunModalLoop(CDialog& dialog) {
    auto& actions = fake::Toolkit().modalActions;
    while (!dialog.IsEnded() && !actions.empty()) {
        // Taken off the queue before it runs, since an action may open another dialog whose own
        // loop goes on with the next entry.
        auto action = std::move(actions.front());
        actions.pop_front();
        action(dialog);
    }
    // With no actions left, Escape is sent so that the loop does not wait for a user.
    if (!dialog.IsEnded()) {
        dialog.UserEscape();
    }
}

void FakeBackend::ModalClosed(CDialog&, int) {}

void FakeBackend::PageCreated(CPropertyPage&) {}

int FakeBackend::ShowMessageBox(const CWnd*, const std::string& text, const std::string& caption,
                                MessageIcon icon) {
    fake::Toolkit().messages.push_back({text, caption, icon});
    return IDOK;
}

std::optional<std::string> FakeBackend::ShowFileDialog(const CWnd*, const FileDialogRequest& request) {
    auto& toolkit = fake::Toolkit();
    toolkit.fileDialogs.push_back(request);
    if (toolkit.fileAnswers.empty()) {
        ADD_FAILURE() << "a file dialog was shown without a prepared answer";
        return std::nullopt;
    }
    auto answer = std::move(toolkit.fileAnswers.front());
    toolkit.fileAnswers.pop_front();
    return answer;
}

} // namespace fake
