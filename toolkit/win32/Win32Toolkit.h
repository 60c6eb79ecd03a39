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

// The backend itself, installed by the program before its first window.
class Win32Backend final : public Backend {
public:
    void RunModalLoop(CDialog& dialog) override;
    void ModalClosed(CDialog& dialog, int result) override;
    void PageCreated(CPropertyPage& page) override;
    int ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption,
                       MessageIcon icon) override;
    std::optional<std::string> ShowFileDialog(const CWnd* owner, const FileDialogRequest& request) override;
};

} // namespace tk::win32
