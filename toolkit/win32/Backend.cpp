// The Win32 toolkit backend (Win32Backend): modal runs as native dialogs; the start of the process.
#include "toolkit/win32/NativeWindow.h"
#include "toolkit/win32/Win32Toolkit.h"

#include "resources/Resources.h"

namespace tk::win32 {

using namespace native;

void Initialise() {
    instance = ::GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    // Only classes comctl32 5.8 knows as well: where the manifest is ignored, an unknown class would make the
    // whole call fail and leave the tab control unregistered.
    controls.dwICC = ICC_TAB_CLASSES;
    if (!::InitCommonControlsEx(&controls))
        ::InitCommonControls();
    if (HDC screen = ::GetDC(nullptr)) {
        const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
        screenDpi = dpi > 0 ? dpi : 96;
        FitFontToWorkArea(screen);
        ::ReleaseDC(nullptr, screen);
    }
}

void ShowFatalError(const std::string& text) {
    const res::DialogTemplate* main = res::FindDialog(res::kIdMainDialog);
    ::MessageBoxA(nullptr, text.c_str(), main != nullptr ? main->caption.c_str() : nullptr,
                  MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void Win32Backend::RunModalLoop(CDialog& dialog) {
    SyncAll();
    HWND owner = runs.empty() ? nullptr : runs.back()->hwnd;
    NativeWindow* window = CreateNative(dialog, owner, nullptr);
    if (window == nullptr) {
        // Without a window the user cannot answer: the run ends as if cancelled.
        dialog.UserEscape();
        if (!dialog.IsEnded())
            dialog.EndDialog(IDCANCEL);
        return;
    }
    try {
        AttachMenu(*window);
        Centre(window->hwnd, owner);
        if (owner == nullptr)
            ::SetWindowLongPtrA(window->hwnd, GWL_EXSTYLE,
                                ::GetWindowLongPtrA(window->hwnd, GWL_EXSTYLE) | WS_EX_APPWINDOW);
        runs.push_back(window);
        SyncAll();
        if (owner != nullptr && ::IsWindowEnabled(owner)) {
            ::EnableWindow(owner, FALSE);
            window->disabledOwner = owner;
        }
        ::ShowWindow(window->hwnd, SW_SHOW);
        ::SetForegroundWindow(window->hwnd);
        window->focus = -1;
        SyncAll();
        if (observer_ != nullptr)
            observer_->Opened(dialog);

        HWND hwnd = window->hwnd;
        while (!dialog.IsEnded()) {
            MSG msg{};
            const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
            if (got <= 0) {
                // The session is ending: the quit message is kept for any outer loop.
                if (got == 0)
                    ::PostQuitMessage(static_cast<int>(msg.wParam));
                dialog.UserEscape();
                if (!dialog.IsEnded())
                    dialog.EndDialog(IDCANCEL);
                break;
            }
            if (SwitchPage(*window, msg)) {
                ThrowPending();
                continue;
            }
            if (!::IsDialogMessageA(hwnd, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
            ThrowPending();
            FollowFocus();
        }
    } catch (...) {
        DestroyNative(&dialog);
        throw;
    }
}

void Win32Backend::ModalClosed(CDialog& dialog, int result) {
    DestroyNative(&dialog);
    if (observer_ != nullptr)
        observer_->Closed(dialog, result);
    if (!runs.empty()) {
        ::SetActiveWindow(runs.back()->hwnd);
        SyncAll();
    }
}

void Win32Backend::PageCreated(CPropertyPage& page) {
    // The page's dialog is made when its host is next shown (after the action that created it).
    if (observer_ != nullptr)
        observer_->PageCreated(page);
}

} // namespace tk::win32
