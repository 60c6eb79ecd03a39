// The toolkit backend on native Win32 dialogs: every window of the toolkit model is shown as a real dialog
// built at run time from its template, and the user's actions on it go back through the model's user actions.
#pragma once

#include <optional>
#include <string>

#include "toolkit/Toolkit.h"

namespace tk::win32 {

// Prepares the common controls and the process's module; call once before the program's first window.
void Initialise();

// A message box with the main window's caption and an error icon, shown without the toolkit's model (whose
// state may be what failed): for an error that ends the program.
void ShowFatalError(const std::string& text);

// Who is told what the windows do, beside the user who sees them (a player of scripts prints it).
class Observer {
public:
    Observer() = default;
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;
    virtual ~Observer() = default;
    virtual void Opened(CDialog& dialog) = 0;             // its window is shown
    virtual void Closed(CDialog& dialog, int result) = 0; // its modal run ended
    virtual void PageCreated(CPropertyPage& page) = 0;    // it got its window
    // Before the box is shown, and before the file dialog is shown and after it ended.
    virtual void MessageShowing(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    virtual void FileDialogShowing(const FileDialogRequest& request) = 0;
    virtual void FileDialogEnded(const FileDialogRequest& request,
                                 const std::optional<std::string>& path) = 0;
};

// The backend itself, installed by the program before its first window.
class Win32Backend final : public Backend {
public:
    void SetObserver(Observer* observer) { observer_ = observer; }

    void RunModalLoop(CDialog& dialog) override;
    void ModalClosed(CDialog& dialog, int result) override;
    void PageCreated(CPropertyPage& page) override;
    int ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption,
                       MessageIcon icon) override;
    std::optional<std::string> ShowFileDialog(const CWnd* owner, const FileDialogRequest& request) override;

private:
    Observer* observer_ = nullptr;
};

} // namespace tk::win32
