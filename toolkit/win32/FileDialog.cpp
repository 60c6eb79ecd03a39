// The program's file dialogs: Windows' common open-file and save-file dialogs.
#include "toolkit/win32/NativeWindow.h"
#include "toolkit/win32/Win32Toolkit.h"

#include <vector>

namespace tk::win32 {

using namespace native;

namespace {

// While a message box or file dialog without an owner is up, the program's windows wait for it.
class DisabledRuns {
public:
    explicit DisabledRuns(HWND owner) {
        if (owner != nullptr)
            return;
        for (NativeWindow* run : runs) {
            if (::IsWindowEnabled(run->hwnd)) {
                ::EnableWindow(run->hwnd, FALSE);
                disabled_.push_back(run->hwnd);
            }
        }
    }
    DisabledRuns(const DisabledRuns&) = delete;
    DisabledRuns& operator=(const DisabledRuns&) = delete;
    ~DisabledRuns() {
        for (HWND hwnd : disabled_)
            ::EnableWindow(hwnd, TRUE);
        if (!disabled_.empty() && !runs.empty())
            ::SetActiveWindow(runs.back()->hwnd);
    }

private:
    std::vector<HWND> disabled_;
};

} // namespace

std::optional<std::string> Win32Backend::ShowFileDialog(const CWnd* owner, const FileDialogRequest& request) {
    SyncAll();
    // "Description|*.ext||": each "|" ends a part, as a zero does for the dialog.
    std::string filter = request.filter;
    for (char& c : filter) {
        if (c == '|')
            c = '\0';
    }
    filter.push_back('\0');
    std::vector<char> path(4096, '\0');
    request.initialName.copy(path.data(), path.size() - 1);
    HWND ownerHwnd = OwnerHwnd(owner);
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = ownerHwnd;
    dialog.hInstance = instance;
    dialog.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrDefExt = request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
    dialog.Flags = request.flags;
    std::optional<std::string> chosen;
    {
        DisabledRuns waiting(ownerHwnd);
        if (observer_ != nullptr)
            observer_->FileDialogShowing(request);
        if (request.open ? ::GetOpenFileNameA(&dialog) : ::GetSaveFileNameA(&dialog))
            chosen = std::string(path.data());
    }
    if (observer_ != nullptr)
        observer_->FileDialogEnded(request, chosen);
    return chosen;
}

} // namespace tk::win32
