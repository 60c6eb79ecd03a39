// The program's message boxes: Windows' own.
#include "toolkit/win32/NativeWindow.h"
#include "toolkit/win32/Win32Toolkit.h"

namespace tk::win32 {

using namespace native;

int Win32Backend::ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption,
                                 MessageIcon icon) {
    SyncAll();
    UINT flags = MB_OK;
    switch (icon) {
    case MessageIcon::Error:
        flags |= MB_ICONERROR;
        break;
    case MessageIcon::Warning:
        flags |= MB_ICONWARNING;
        break;
    case MessageIcon::Information:
        flags |= MB_ICONINFORMATION;
        break;
    case MessageIcon::None:
        break;
    }
    HWND ownerHwnd = OwnerHwnd(owner);
    if (observer_ != nullptr)
        observer_->MessageShowing(text, caption, icon);
    if (ownerHwnd != nullptr) {
        ::MessageBoxA(ownerHwnd, text.c_str(), caption.c_str(), flags);
        return IDOK;
    }
    // Without an owner the box is task modal: Windows disables the program's windows while it is up and gives
    // the activation back to them when it closes, instead of to another program.
    ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags | MB_TASKMODAL);
    if (!runs.empty())
        ::SetForegroundWindow(runs.back()->hwnd);
    return IDOK;
}

} // namespace tk::win32
