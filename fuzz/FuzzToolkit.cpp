// The toolkit backend of the fuzz targets that work on pages without a script: modal dialogs are cancelled at
// once, message boxes are counted and answered with OK, file dialogs get the answer set beforehand.
#include "FuzzToolkit.h"

#include "toolkit/Toolkit.h"

namespace fuzz {

ToolkitState& Toolkit() {
    static ToolkitState state;
    return state;
}

using tk::CDialog;
using tk::CPropertyPage;
using tk::CWnd;
using tk::FileDialogRequest;
using tk::IDOK;
using tk::MessageIcon;

void FuzzBackend::RunModalLoop(CDialog& dialog) {
    dialog.UserEscape();
}

void FuzzBackend::ModalClosed(CDialog&, int) {}

void FuzzBackend::PageCreated(CPropertyPage&) {}

int FuzzBackend::ShowMessageBox(const CWnd*, const std::string&, const std::string&, MessageIcon) {
    ++fuzz::Toolkit().messages;
    return IDOK;
}

std::optional<std::string> FuzzBackend::ShowFileDialog(const CWnd*, const FileDialogRequest&) {
    return fuzz::Toolkit().fileAnswer;
}

} // namespace fuzz
