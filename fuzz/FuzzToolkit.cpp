// The toolkit backend of the fuzz targets that work on pages without a script: modal dialogs are cancelled at
// once, message boxes are counted and answered with OK, file dialogs get the answer set beforehand.
#include "FuzzToolkit.h"

#include "toolkit/Toolkit.h"

namespace fuzz {

ToolkitState& Toolkit() {
    static ToolkitState state;
    return state;
}

} // namespace fuzz

namespace tk::backend {

void RunModalLoop(CDialog& dialog) {
    dialog.UserEscape();
}

void ModalClosed(CDialog&, int) {}

void PageCreated(CPropertyPage&) {}

int ShowMessageBox(const CWnd*, const std::string&, const std::string&, MessageIcon) {
    ++fuzz::Toolkit().messages;
    return IDOK;
}

std::optional<std::string> ShowFileDialog(const CWnd*, const FileDialogRequest&) {
    return fuzz::Toolkit().fileAnswer;
}

} // namespace tk::backend
