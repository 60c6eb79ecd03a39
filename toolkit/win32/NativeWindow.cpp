// The native windows of the toolkit model: each modal run's dialog, built at run time from an in-memory
// template made from the window's res::DialogTemplate, and the pages of its property sheet. They show the
// model's state (texts, checks, lists, enabled states, focus, menus, system menu, icons, tabs) and turn what
// the user does into the model's user actions. After every action, and before a nested modal run, message
// box or file dialog, every open native window is brought back in line with the model.
#include "toolkit/win32/NativeWindow.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "toolkit/win32/SystemLibrary.h"

namespace tk::win32::native {

HINSTANCE instance = nullptr;
int screenDpi = 96;
int fontPercent = 100;
// True while SyncAll writes to the windows. Handle then ignores WM_COMMAND and tab notifications,
// which would otherwise pass the program's own changes off as the user's.
bool syncing = false;
// The first exception caught in DialogProc, held until ThrowPending throws it from the modal loop.
std::exception_ptr pending;
// Owns the native windows by their model. The unique_ptr keeps each address fixed, which matters
// because runs, host and the windows' DWLP_USER hold plain pointers to them.
std::map<const CWnd*, std::unique_ptr<NativeWindow>> windows;
// The top-level windows of the modal runs, outermost first, so the back is the active one. Pages
// are not entered, and the pointers do not own.
std::vector<NativeWindow*> runs;

NativeWindow* NativeOf(const CWnd* model) {
    const auto found = windows.find(model);
    return found == windows.end() ? nullptr : found->second.get();
}

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

HWND RootOf(HWND hwnd) {
    return hwnd != nullptr ? ::GetAncestor(hwnd, GA_ROOT) : nullptr;
}

// Takes a window out of all shared state and destroys it; a model without a native window is
// ignored, so a second call does no harm.
void DestroyNative(const CWnd* model) {
    NativeWindow* window = NativeOf(model);
    if (window == nullptr)
        return;
    // Pages first: they are children of this window.
    std::vector<const CWnd*> pages;
    // The pages are gathered first because the recursive calls erase from the map, which would
    // break a loop still running over it.
    for (const auto& [page, native] : windows) {
        if (native->host == window)
            pages.push_back(page);
    }
    for (const CWnd* page : pages)
        DestroyNative(page);
    std::erase(runs, window);
    // The owner is enabled again before this window goes; if it were still disabled, Windows could
    // activate another program's window instead.
    if (window->disabledOwner != nullptr)
        ::EnableWindow(window->disabledOwner, TRUE);
    // With DWLP_USER cleared, DialogProc ignores the messages that DestroyWindow sends, so no
    // handler touches a window half taken down.
    if (window->hwnd != nullptr) {
        ::SetWindowLongPtrA(window->hwnd, DWLP_USER, 0);
        ::DestroyWindow(window->hwnd);
    }
    // Frees the NativeWindow; the local pointer is invalid from here on.
    windows.erase(model);
}

// A page drawn with the theme's tab background, where the system has themes (Windows XP on): the function
// is looked up at run time, as uxtheme.dll and EnableThemeDialogTexture are missing before Windows XP.
void UseTabBackground(HWND page) {
    using EnableThemeDialogTextureFunction = HRESULT(WINAPI*)(HWND, DWORD);
    constexpr DWORD kEtdtEnableTab = 0x6; // ETDT_ENABLE | ETDT_USETABTEXTURE
    // Looked up once, at the first page. The library stays loaded because the function pointer is
    // kept.
    static const auto entry = [] {
        const auto theme = static_cast<HMODULE>(LoadSystemLibrary("uxtheme.dll"));
        return theme == nullptr ? nullptr
                                : reinterpret_cast<EnableThemeDialogTextureFunction>(reinterpret_cast<void*>(
                                      ::GetProcAddress(theme, "EnableThemeDialogTexture")));
    }();
    if (entry != nullptr)
        entry(page, kEtdtEnableTab);
}

// Makes the native window of a model and enters it in the map. WM_INITDIALOG arrives inside the
// create call and fills in hwnd and controls, so both are ready on return. On failure the entry is
// removed and the result is null: a modal run then ends as cancelled, and a page is tried again at
// the next sync.
NativeWindow* CreateNative(CWnd& model, HWND owner, NativeWindow* host) {
    auto window = std::make_unique<NativeWindow>();
    window->model = &model;
    window->host = host;
    NativeWindow* native = window.get();
    windows[&model] = std::move(window);
    TemplateWriter tmpl;
    WriteTemplate(tmpl, model);
    HWND hwnd = ::CreateDialogIndirectParamA(instance, tmpl.Get(), owner, DialogProc,
                                             reinterpret_cast<LPARAM>(native));
    if (hwnd == nullptr) {
        windows.erase(&model);
        return nullptr;
    }
    if (host != nullptr)
        UseTabBackground(hwnd);
    return native;
}

// A check box's square is drawn at the screen's DPI whatever the font: a box made lower than its square (a
// font made smaller so that the windows fit a small screen at a high DPI) grows to the square's height about
// its middle, so that the square is drawn whole.
void FitSquare(HWND box) {
    const int square = ::MulDiv(13, screenDpi, 96) + 2; // with a pixel above and below it
    RECT rect{};
    ::GetWindowRect(box, &rect);
    const int height = rect.bottom - rect.top;
    if (height >= square)
        return;
    ::MapWindowPoints(nullptr, ::GetParent(box), reinterpret_cast<POINT*>(&rect), 2);
    const int grow = square - height;
    ::SetWindowPos(box, nullptr, rect.left, rect.top - grow / 2, rect.right - rect.left, square,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// The first controls of a new dialog, in template order, are the model's controls.
void CollectControls(NativeWindow& window) {
    const std::vector<Control>& controls = window.model->Controls();
    HWND child = ::GetWindow(window.hwnd, GW_CHILD);
    for (std::size_t i = 0; i < controls.size() && child != nullptr; ++i) {
        window.controls.push_back(child);
        const Control& control = controls[i];
        if (control.kind == res::ControlKind::Edit && control.limitText > 0)
            ::SendMessageA(child, EM_LIMITTEXT, static_cast<WPARAM>(control.limitText), 0);
        if (control.kind == res::ControlKind::Icon && control.tmpl != nullptr)
            ::SendMessageA(child, STM_SETICON, reinterpret_cast<WPARAM>(IconHandle(control.tmpl->iconId)), 0);
        if (control.kind == res::ControlKind::CheckBox)
            FitSquare(child);
        if ((control.kind == res::ControlKind::Edit || control.kind == res::ControlKind::ComboBox) &&
            i < window.model->Template().controls.size())
            NameField(child, AccessibleName(window.model->Template(), i));
        child = ::GetWindow(child, GW_HWNDNEXT);
    }
    window.controls.resize(controls.size(), nullptr);
}

void AttachMenu(NativeWindow& window) {
    const CMenu* menu = window.model->GetMenu();
    if (menu == nullptr)
        return;
    // The client area is measured before the menu bar is attached. The window is then enlarged to
    // give back the height the bar takes, or the lowest controls would be cut off.
    RECT client{};
    ::GetClientRect(window.hwnd, &client);
    window.menu = BuildMenu(*menu, false);
    ::SetMenu(window.hwnd, window.menu);
    RECT frame = client;
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrA(window.hwnd, GWL_STYLE)), TRUE,
                         static_cast<DWORD>(::GetWindowLongPtrA(window.hwnd, GWL_EXSTYLE)));
    ::SetWindowPos(window.hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Centres over the owner, or in the work area when there is no owner or it is minimised, since a
// minimised window's rectangle says nothing useful.
void Centre(HWND hwnd, HWND owner) {
    RECT area{};
    if (owner != nullptr && !::IsIconic(owner))
        ::GetWindowRect(owner, &area);
    else
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    RECT rect{};
    ::GetWindowRect(hwnd, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // In an area from 100 to 900, a window 400 wide starts at 100 + (800 - 400) / 2 = 300.
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    // A dialog larger than its owner can come out negative; 0 keeps the start of its caption in
    // view.
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Sync(NativeWindow& window);

// The property sheet: a tab control at the sheet's place, the pages' dialogs in its display area.
void SyncSheet(NativeWindow& window) {
    // Works in a fixed order: tab control, captions and size, selection, then the pages, whose
    // place depends on the size of the tab control. It does nothing until the model's sheet is
    // created.
    CPropertySheet* sheet = window.model->Sheet();
    if (sheet == nullptr || !sheet->IsCreated())
        return;
    if (window.tab == nullptr) {
        // Made with no size: tabCaptions is still empty, so the first captions cause the sizing
        // below. The font is copied from the dialog, as a control made outside the template does
        // not get it.
        window.tab = ::CreateWindowExA(
            0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, Scaled(sheet->X()),
            Scaled(sheet->Y()), 0, 0, window.hwnd, nullptr, instance, nullptr);
        ::SendMessageA(window.tab, WM_SETFONT, ::SendMessageA(window.hwnd, WM_GETFONT, 0, 0), FALSE);
    }
    std::vector<std::string> captions;
    for (int i = 0; i < sheet->GetPageCount(); ++i)
        captions.push_back(sheet->GetPage(i)->GetWindowText());
    // Tabs are rebuilt and the control resized just when a caption or the number of pages changed.
    if (captions != window.tabCaptions) {
        TabCtrl_DeleteAllItems(window.tab);
        for (std::size_t i = 0; i < captions.size(); ++i) {
            TCITEMA item{};
            item.mask = TCIF_TEXT;
            item.pszText = captions[i].data();
            ::SendMessageA(window.tab, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
        }
        window.tabCaptions = captions;
        // The size that holds the largest page.
        RECT pages{0, 0, 0, 0};
        for (int i = 0; i < sheet->GetPageCount(); ++i) {
            // Template sizes are in dialog units; MapDialogRect turns them into pixels by the
            // dialog's own font, so a reduced font size is allowed for.
            RECT page{0, 0, sheet->GetPage(i)->Template().cx, sheet->GetPage(i)->Template().cy};
            ::MapDialogRect(window.hwnd, &page);
            pages.right = page.right > pages.right ? page.right : pages.right;
            pages.bottom = page.bottom > pages.bottom ? page.bottom : pages.bottom;
        }
        // TRUE goes from the display area to the whole control, adding the tabs and borders. The
        // FALSE further down goes the other way.
        TabCtrl_AdjustRect(window.tab, TRUE, &pages);
        ::SetWindowPos(window.tab, HWND_BOTTOM, Scaled(sheet->X()), Scaled(sheet->Y()),
                       pages.right - pages.left, pages.bottom - pages.top, SWP_NOACTIVATE);
    }
    // Also restores the selection lost when the tabs were rebuilt. Setting it from here sends no
    // TCN_SELCHANGE.
    if (TabCtrl_GetCurSel(window.tab) != sheet->GetActiveIndex())
        TabCtrl_SetCurSel(window.tab, sheet->GetActiveIndex());

    RECT display{};
    ::GetClientRect(window.tab, &display);
    // The display area comes out in the tab control's coordinates and is mapped to the dialog's,
    // because the pages are children of the dialog and not of the tab control.
    TabCtrl_AdjustRect(window.tab, FALSE, &display);
    ::MapWindowPoints(window.tab, window.hwnd, reinterpret_cast<POINT*>(&display), 2);
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
        CPropertyPage* page = sheet->GetPage(i);
        NativeWindow* native = NativeOf(page);
        // The model decides whether a page has a window: one that lost it loses its native window
        // here, and one that gained it gets one below.
        if (!page->HasWindow()) {
            if (native != nullptr)
                DestroyNative(page);
            continue;
        }
        if (native == nullptr) {
            // The tab control is put at the very bottom after each new page. It is a sibling of
            // the pages and would otherwise cover them.
            native = CreateNative(*page, window.hwnd, &window);
            if (native == nullptr)
                continue;
            ::SetWindowPos(native->hwnd, HWND_BOTTOM, display.left, display.top, 0, 0,
                           SWP_NOSIZE | SWP_NOACTIVATE);
            ::SetWindowPos(window.tab, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        // Filled in before it is shown, so the user does not see an outdated page. SW_SHOWNA then
        // shows it without activating it.
        Sync(*native);
        const bool shown = i == sheet->GetActiveIndex();
        if ((::IsWindowVisible(native->hwnd) != FALSE) != shown)
            ::ShowWindow(native->hwnd, shown ? SW_SHOWNA : SW_HIDE);
    }
}

// Enabled states, checks, lists and selections are read from the native control first and written
// only on a difference, so an unchanged control does not flicker or lose what the user is doing in
// it.
void SyncControls(NativeWindow& window) {
    const std::vector<Control>& controls = window.model->Controls();
    for (std::size_t i = 0; i < controls.size() && i < window.controls.size(); ++i) {
        const Control& control = controls[i];
        HWND hwnd = window.controls[i];
        if (hwnd == nullptr)
            continue;
        if ((::IsWindowEnabled(hwnd) != FALSE) != control.enabled)
            ::EnableWindow(hwnd, control.enabled ? TRUE : FALSE);
        switch (control.kind) {
        case res::ControlKind::CheckBox:
            if (::SendMessageA(hwnd, BM_GETCHECK, 0, 0) != (control.checked ? BST_CHECKED : BST_UNCHECKED))
                ::SendMessageA(hwnd, BM_SETCHECK, control.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            SetText(hwnd, control.text);
            break;
        case res::ControlKind::ComboBox: {
            bool same = ::SendMessageA(hwnd, CB_GETCOUNT, 0, 0) == static_cast<LRESULT>(control.list.size());
            for (std::size_t e = 0; same && e < control.list.size(); ++e) {
                const LRESULT length = ::SendMessageA(hwnd, CB_GETLBTEXTLEN, e, 0);
                // One character more than the entry, for the zero that CB_GETLBTEXT writes; it is
                // cut off again before the comparison.
                std::string entry(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
                ::SendMessageA(hwnd, CB_GETLBTEXT, e, reinterpret_cast<LPARAM>(entry.data()));
                entry.resize(static_cast<std::size_t>(length > 0 ? length : 0));
                same = entry == control.list[e];
            }
            // Emptying the list also clears the selection and the edit field, so both are set
            // after it.
            if (!same) {
                ::SendMessageA(hwnd, CB_RESETCONTENT, 0, 0);
                for (const std::string& entry : control.list)
                    ::SendMessageA(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
            }
            // Selecting an entry copies it into the edit field. The model's text therefore has to
            // come last, or typed text that differs from the entry would be lost.
            if (::SendMessageA(hwnd, CB_GETCURSEL, 0, 0) != control.curSel)
                ::SendMessageA(hwnd, CB_SETCURSEL, static_cast<WPARAM>(control.curSel), 0);
            SetText(hwnd, control.text);
            break;
        }
        case res::ControlKind::Icon:
            break;
        default:
            SetText(hwnd, control.text);
            break;
        }
    }
}

// Moves the keyboard focus where the program put it, when that changed and this window is the active run's.
void SyncFocus(NativeWindow& window) {
    const int focus = window.model->FocusedControl();
    if (focus == window.focus)
        return;
    HWND root = RootOf(window.hwnd);
    if (runs.empty() || root != runs.back()->hwnd)
        return;
    // The window shares its focus with the page on top: when a control of the page has it, the page's own
    // sync has put it there, and it stays (once the page has none, the tabs take it).
    if (focus == 0 && window.tab != nullptr && !window.model->TabsHaveFocus())
        return;
    window.focus = focus;
    if (focus == 0) {
        // No control of the window has the focus: with a sheet, the tab control takes it (after a tab change
        // a control of the page just hidden must not keep it: keys would reach a control nobody sees).
        if (window.tab != nullptr)
            ::SendMessageA(root, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(window.tab), TRUE);
        return;
    }
    const std::vector<Control>& controls = window.model->Controls();
    for (std::size_t i = 0; i < controls.size() && i < window.controls.size(); ++i) {
        if (controls[i].id == focus && window.controls[i] != nullptr) {
            ::SendMessageA(root, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(window.controls[i]), TRUE);
            break;
        }
    }
}

// Shows one model window, and through SyncSheet its pages. The focus comes last because it may go
// to the tab control, which SyncSheet creates. Icons, system menu and the minimised state apply to
// top-level windows alone, hence the test of host.
void Sync(NativeWindow& window) {
    CWnd& model = *window.model;
    if (!model.HasWindow())
        return;
    SetText(window.hwnd, model.GetWindowText());
    SyncControls(window);
    if (window.menu != nullptr && model.GetMenu() != nullptr && SyncMenu(window.menu, *model.GetMenu()))
        ::DrawMenuBar(window.hwnd);
    if (window.host == nullptr) {
        SyncSystemMenu(window);
        if (model.Icon(true) != window.bigIcon) {
            window.bigIcon = model.Icon(true);
            ::SendMessageA(window.hwnd, WM_SETICON, ICON_BIG,
                           reinterpret_cast<LPARAM>(IconHandle(window.bigIcon)));
        }
        if (model.Icon(false) != window.smallIcon) {
            window.smallIcon = model.Icon(false);
            ::SendMessageA(window.hwnd, WM_SETICON, ICON_SMALL,
                           reinterpret_cast<LPARAM>(IconHandle(window.smallIcon)));
        }
        if (model.IsIconic() != (::IsIconic(window.hwnd) != FALSE))
            ::ShowWindow(window.hwnd, model.IsIconic() ? SW_MINIMIZE : SW_RESTORE);
    }
    SyncSheet(window);
    SyncFocus(window);
}

// Brings each open run up to date, outermost first. The former value of syncing is put back at the
// end, so a nested call does not switch it off for the outer one.
void SyncAll() {
    const bool wasSyncing = syncing;
    syncing = true;
    const std::vector<NativeWindow*> open = runs;
    for (NativeWindow* window : open) {
        // Works on a copy of runs and looks each pointer up again, so a window destroyed in the
        // meantime is skipped and not dereferenced.
        if (std::find(runs.begin(), runs.end(), window) != runs.end())
            Sync(*window);
    }
    syncing = wasSyncing;
}

void FollowFocus() {
    if (syncing || runs.empty())
        return;
    HWND focus = ::GetFocus();
    NativeWindow& run = *runs.back();
    if (focus == nullptr || RootOf(focus) != run.hwnd)
        return;
    if (focus == run.tab) {
        run.model->GotoDlgCtrl(0); // the tabs have it: no control of the window or its pages does
        run.focus = 0;
        return;
    }
    for (auto& [model, window] : windows) {
        if (window->hwnd == nullptr || RootOf(window->hwnd) != run.hwnd)
            continue;
        const std::vector<Control>& controls = window->model->Controls();
        for (std::size_t i = 0; i < controls.size() && i < window->controls.size(); ++i) {
            HWND control = window->controls[i];
            if (control != nullptr && (control == focus || ::IsChild(control, focus))) {
                if (window->model->FocusedControl() != controls[i].id) {
                    window->model->GotoDlgCtrl(controls[i].id);
                    window->focus = controls[i].id;
                }
                return;
            }
        }
    }
}

// Runs a user action, then shows its outcome everywhere and wakes the modal loop.
void Act(const std::function<void()>& action) {
    // The posted WM_NULL is needed because GetMessage does not return for messages sent straight
    // to a window. Without it, the loop could sleep on after the action had ended the dialog.
    action();
    SyncAll();
    ::PostThreadMessageA(::GetCurrentThreadId(), WM_NULL, 0, 0);
}

// A tab chosen by the user. The focus is shown again even when the model's was already on the tab control:
// the user may have moved it to a control of the page that is now hidden.
void SelectTab(NativeWindow& window, const std::string& caption) {
    // Set ahead of Act, whose SyncAll is what reads it.
    window.focus = -1;
    Act([&] { window.model->UserSelectTab(caption); });
}

// The model window whose control hwnd is, and the control; null when it is none of the model's.
const Control* ControlOfHwnd(NativeWindow& window, HWND hwnd) {
    const std::vector<Control>& controls = window.model->Controls();
    for (std::size_t i = 0; i < controls.size() && i < window.controls.size(); ++i) {
        if (window.controls[i] == hwnd)
            return &controls[i];
    }
    return nullptr;
}

void OnControlCommand(NativeWindow& window, int id, int code, HWND hwnd) {
    CWnd& model = *window.model;
    const Control* control = ControlOfHwnd(window, hwnd);
    if (control == nullptr) {
        // The dialog manager's own IDOK / IDCANCEL (Enter or Escape without such a button).
        if (code == BN_CLICKED && id == IDOK)
            Act([&] { model.UserEnter(); });
        else if (code == BN_CLICKED && id == IDCANCEL)
            Act([&] { model.UserEscape(); });
        return;
    }
    switch (control->kind) {
    case res::ControlKind::PushButton:
    case res::ControlKind::DefPushButton:
    case res::ControlKind::CheckBox:
        if (code != BN_CLICKED)
            break;
        // A default button pressed without having the focus was pressed by Enter, through the dialog manager:
        // the focus stays where it is.
        if (control->kind == res::ControlKind::DefPushButton && ::GetFocus() != hwnd)
            Act([&] { model.UserEnter(); });
        else
            Act([&] { model.UserClick(id); });
        break;
    case res::ControlKind::Edit:
        if (code == EN_CHANGE) {
            const std::string text = WindowText(hwnd);
            Act([&] { model.UserType(id, text); });
        } else if (code == EN_SETFOCUS) {
            model.GotoDlgCtrl(id);
            window.focus = id;
        }
        break;
    case res::ControlKind::ComboBox:
        if (code == CBN_SELCHANGE) {
            const LRESULT index = ::SendMessageA(hwnd, CB_GETCURSEL, 0, 0);
            if (index < 0 || static_cast<std::size_t>(index) >= control->list.size())
                break;
            const std::string entry = control->list[static_cast<std::size_t>(index)];
            Act([&] { model.UserSelect(id, entry); });
        } else if (code == CBN_EDITCHANGE) {
            const std::string text = WindowText(hwnd);
            Act([&] { model.UserType(id, text); });
        } else if (code == CBN_DROPDOWN || code == CBN_CLOSEUP) {
            // The list itself may have put an entry into the edit field, without a notice of its own: the
            // field's text reaches the model before anything shows the model's again.
            const std::string text = WindowText(hwnd);
            if (text == control->text)
                break;
            const auto entry = std::find(control->list.begin(), control->list.end(), text);
            if (entry != control->list.end())
                Act([&] { model.UserSelect(id, text); });
            else
                Act([&] { model.UserType(id, text); });
        } else if (code == CBN_SETFOCUS) {
            model.GotoDlgCtrl(id);
            window.focus = id;
        }
        break;
    default:
        break;
    }
}

// Draws the large icon in the middle of the minimised window. BeginPaint and EndPaint have to be
// paired, or Windows keeps asking for the paint.
void PaintMinimised(NativeWindow& window) {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(window.hwnd, &paint);
    ::SendMessageA(window.hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    ::GetClientRect(window.hwnd, &client);
    // Centred with rounding: a client width of 36 and an icon of 32 give (36 - 32 + 1) / 2 = 2.
    const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    if (HICON icon = IconHandle(window.model->Icon(true)))
        ::DrawIcon(dc, x, y, icon);
    ::EndPaint(window.hwnd, &paint);
}

INT_PTR Handle(NativeWindow& window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd& model = *window.model;
    switch (message) {
    case WM_COMMAND: {
        if (syncing)
            return TRUE;
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (lParam != 0)
            OnControlCommand(window, id, code, reinterpret_cast<HWND>(lParam));
        else if (code == 0 && model.GetMenu() != nullptr && model.GetMenu()->FindItem(id) != nullptr)
            Act([&] { model.UserMenu(id); });
        else if (id == IDOK)
            Act([&] { model.UserEnter(); });
        else if (id == IDCANCEL)
            Act([&] { model.UserEscape(); });
        return TRUE;
    }
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!syncing && header != nullptr && header->hwndFrom == window.tab &&
            header->code == TCN_SELCHANGE) {
            const int index = TabCtrl_GetCurSel(window.tab);
            CPropertySheet* sheet = model.Sheet();
            if (sheet != nullptr && index >= 0 && index < sheet->GetPageCount()) {
                SelectTab(window, sheet->GetPage(index)->GetWindowText());
            }
            return TRUE;
        }
        return FALSE;
    }
    case WM_SYSCOMMAND: {
        const int command = static_cast<int>(wParam & 0xFFF0);
        if (command == SC_CLOSE) {
            Act([&] { model.UserClose(); });
            return TRUE;
        }
        if (command == SC_MINIMIZE || command == SC_RESTORE) {
            // The model follows; Windows itself minimises or restores the window.
            model.UserSysCommand(command);
            return FALSE;
        }
        const CMenu* systemMenu = model.SystemMenu();
        const int id = static_cast<int>(LOWORD(wParam));
        if (systemMenu != nullptr && systemMenu->FindItem(id) != nullptr) {
            Act([&] { model.UserSysCommand(id); });
            return TRUE;
        }
        return FALSE;
    }
    case WM_CLOSE:
        Act([&] { model.UserClose(); });
        return TRUE;
    case WM_LBUTTONUP:
        // On the window's own surface: a control's clicks go to the control.
        if (!syncing)
            Act([&] { model.UserClickSurface(); });
        return FALSE;
    case WM_PAINT:
        if (window.host == nullptr && ::IsIconic(window.hwnd) && model.Icon(true) != 0) {
            PaintMinimised(window);
            return TRUE;
        }
        return FALSE;
    case WM_QUERYDRAGICON:
        // The cursor shown while the user drags the minimised window.
        return reinterpret_cast<INT_PTR>(IconHandle(model.Icon(true)));
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam is the NativeWindow passed by CreateNative. Storing it in DWLP_USER lets later
    // messages find it.
    if (message == WM_INITDIALOG) {
        auto* window = reinterpret_cast<NativeWindow*>(lParam);
        ::SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        window->hwnd = hwnd;
        CollectControls(*window);
        return FALSE; // the focus is placed from the model
    }
    auto* window = reinterpret_cast<NativeWindow*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    // Null for messages that come before WM_INITDIALOG and for those sent while DestroyNative
    // takes the window down.
    if (window == nullptr || window->model == nullptr)
        return FALSE;
    // Just the first exception is kept until the loop throws it; those that follow from it are
    // dropped.
    try {
        return Handle(*window, message, wParam, lParam);
    } catch (...) {
        // No exception may cross the system's frames: it is thrown again by the modal loop.
        if (!pending)
            pending = std::current_exception();
        return TRUE;
    }
}

// Called by the modal loop after each message. The exchange empties pending before the throw, so
// an outer loop does not throw the same exception a second time.
void ThrowPending() {
    if (pending)
        std::rethrow_exception(std::exchange(pending, nullptr));
}

// Ctrl+Tab and Ctrl+Page Down go to the next page, Ctrl+Shift+Tab and Ctrl+Page Up to the previous
// one. It has to see the message before IsDialogMessage, which would take Tab as a move between
// controls. A negative key state means the key is down.
bool SwitchPage(NativeWindow& window, const MSG& msg) {
    if (msg.message != WM_KEYDOWN || ::GetKeyState(VK_CONTROL) >= 0)
        return false;
    int step = 0;
    if (msg.wParam == VK_TAB)
        step = ::GetKeyState(VK_SHIFT) < 0 ? -1 : 1;
    else if (msg.wParam == VK_NEXT)
        step = 1;
    else if (msg.wParam == VK_PRIOR)
        step = -1;
    CPropertySheet* sheet = window.model->Sheet();
    if (step == 0 || sheet == nullptr || !sheet->IsCreated() || sheet->GetPageCount() < 2)
        return false;
    const int count = sheet->GetPageCount();
    // Wraps at both ends. The second addition is there because % can be negative: from page 0 of 3
    // backwards, -1 % 3 + 3 = 2.
    const int next = ((sheet->GetActiveIndex() + step) % count + count) % count;
    SelectTab(window, sheet->GetPage(next)->GetWindowText());
    return true;
}

// Climbs from the given window to the nearest one that has a native window and returns its
// top-level window, since a page cannot serve as the owner of a box. Null, when there is none,
// makes the callers open the box without an owner.
HWND OwnerHwnd(const CWnd* owner) {
    for (const CWnd* window = owner; window != nullptr; window = window->Parent()) {
        if (NativeWindow* native = NativeOf(window))
            return RootOf(native->hwnd);
    }
    return nullptr;
}

} // namespace tk::win32::native
