// Native Win32 dialogs for the toolkit model.
//
// The model keeps the whole state of every window; this backend builds a dialog for each modal run from an
// in-memory dialog template made from the window's res::DialogTemplate, shows the model's state in it (texts,
// checks, lists, enabled states, focus, menus, system menu, icons, tabs), and turns what the user does into
// the model's user actions. After every action, and before a nested modal run, message box or file dialog,
// every open native window is brought back in line with the model.
#include <windows.h>
// windows.h first: the headers below build on it.
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The Win32 headers name the ANSI or wide function, and the constants the toolkit declares itself, through
// macros that would replace our own names.
#undef MessageBox
#undef LoadString
#undef IDOK
#undef IDCANCEL
#undef SC_SIZE
#undef SC_MOVE
#undef SC_MINIMIZE
#undef SC_CLOSE
#undef SC_RESTORE
#undef OFN_OVERWRITEPROMPT
#undef OFN_HIDEREADONLY
#undef OFN_FILEMUSTEXIST
#undef CB_ERR

#include "toolkit/Toolkit.h"
#include "toolkit/win32/SystemLibrary.h"
#include "toolkit/win32/Win32Toolkit.h"

namespace tk::win32 {
namespace {

HINSTANCE instance = nullptr;
int screenDpi = 96;         // pixels per logical inch of the screen: pixel places are scaled from 96
int fontPercent = 100;      // the templates' font size as used: less where a window would not fit the screen
bool syncing = false;       // the backend itself is changing the native controls: no user action
std::exception_ptr pending; // an exception of the program, caught in a window procedure, thrown again outside

// One native window: a modal run's dialog or a property page inside one.
struct NativeWindow {
    CWnd* model = nullptr;
    HWND hwnd = nullptr;
    NativeWindow* host = nullptr;         // pages: the dialog that holds the sheet
    std::vector<HWND> controls;           // by position in the model's controls
    HMENU menu = nullptr;                 // the menu bar, when the template has one
    std::vector<CMenu::Item> systemItems; // the system menu items appended (id, text, states)
    HWND tab = nullptr;                   // the tab control of the property sheet
    std::vector<std::string> tabCaptions;
    int focus = -1; // the model's focus control last shown
    int bigIcon = 0, smallIcon = 0;
    HWND disabledOwner = nullptr; // the window this run disabled while it runs
};

std::map<const CWnd*, std::unique_ptr<NativeWindow>> windows; // every window with a native window
std::vector<NativeWindow*> runs; // modal runs with a native window, innermost last

NativeWindow* NativeOf(const CWnd* model) {
    const auto found = windows.find(model);
    return found == windows.end() ? nullptr : found->second.get();
}

// ---------------------------------------------------------------------------------------------------------
// Texts: the program's texts are in the ANSI code page.

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    const int length =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string WindowText(HWND hwnd) {
    const int length = ::GetWindowTextLengthA(hwnd);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = ::GetWindowTextA(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

void SetText(HWND hwnd, const std::string& text) {
    if (WindowText(hwnd) != text)
        ::SetWindowTextA(hwnd, text.c_str());
}

// ---------------------------------------------------------------------------------------------------------
// Icons from the resources' pixels

HICON IconHandle(int id) {
    static std::map<int, HICON> icons;
    if (id == 0)
        return nullptr;
    if (const auto found = icons.find(id); found != icons.end())
        return found->second;
    const res::IconImage* image = res::FindIcon(id);
    HICON icon = nullptr;
    if (image != nullptr && image->width > 0 && image->height > 0 &&
        image->pixels.size() ==
            static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height)) {
        // The AND mask: one bit a pixel, rows padded to 16 bits; a set bit lets the screen show through.
        const int maskStride = (image->width + 15) / 16 * 2;
        std::vector<BYTE> mask(static_cast<std::size_t>(maskStride * image->height), 0);
        std::vector<DWORD> colour(image->pixels.size(), 0);
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const std::size_t at = static_cast<std::size_t>(y * image->width + x);
                const unsigned int pixel = image->pixels[at];
                if ((pixel >> 24) < 0x80)
                    mask[static_cast<std::size_t>(y * maskStride + x / 8)] |=
                        static_cast<BYTE>(0x80 >> (x % 8));
                else
                    colour[at] = pixel; // 0xAARRGGBB is the B, G, R, A bytes of a 32-bit pixel
            }
        }
        icon = ::CreateIcon(instance, image->width, image->height, 1, 32, mask.data(),
                            reinterpret_cast<const BYTE*>(colour.data()));
    }
    icons.emplace(id, icon);
    return icon;
}

// ---------------------------------------------------------------------------------------------------------
// The in-memory dialog template

class TemplateWriter {
public:
    void Word(WORD value) { words_.push_back(value); }
    void DWord(DWORD value) {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Text(const std::string& text) {
        for (wchar_t c : Wide(text))
            Word(static_cast<WORD>(c));
        Word(0);
    }
    void AlignDWord() {
        if (words_.size() % 2 != 0)
            Word(0);
    }
    LPCDLGTEMPLATEA Get() const { return reinterpret_cast<LPCDLGTEMPLATEA>(words_.data()); }

private:
    std::vector<WORD> words_; // its storage is aligned for a DWORD
};

struct ControlClass {
    WORD atom;
    DWORD style;
};

ControlClass ClassOf(const res::ControlTemplate& control) {
    constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082, kComboBox = 0x0085;
    switch (control.kind) {
    case res::ControlKind::PushButton:
        return {kButton,
                static_cast<DWORD>(BS_PUSHBUTTON | WS_TABSTOP | (control.multiline ? BS_MULTILINE : 0))};
    case res::ControlKind::DefPushButton:
        return {kButton,
                static_cast<DWORD>(BS_DEFPUSHBUTTON | WS_TABSTOP | (control.multiline ? BS_MULTILINE : 0))};
    case res::ControlKind::CheckBox:
        return {kButton, BS_AUTOCHECKBOX | WS_TABSTOP};
    case res::ControlKind::Edit:
        return {kEdit, static_cast<DWORD>(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP |
                                          (control.digitsOnly ? ES_NUMBER : 0))};
    case res::ControlKind::ComboBox:
        return {kComboBox, static_cast<DWORD>(CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP |
                                              (control.verticalScroll ? WS_VSCROLL : 0))};
    case res::ControlKind::Static:
        return {kStatic, static_cast<DWORD>((control.align == res::TextAlign::Centre ? SS_CENTER : SS_LEFT) |
                                            WS_GROUP)};
    case res::ControlKind::GroupBox:
        return {kButton, BS_GROUPBOX};
    case res::ControlKind::Icon:
        return {kStatic, SS_ICON};
    }
    return {kStatic, SS_LEFT};
}

bool TakesText(res::ControlKind kind) {
    return kind != res::ControlKind::Icon && kind != res::ControlKind::Edit &&
           kind != res::ControlKind::ComboBox;
}

// A DLGTEMPLATE with its items, made from the window's template; its controls are those of the model.
void WriteTemplate(TemplateWriter& out, const CWnd& model) {
    const res::DialogTemplate& tmpl = model.Template();
    DWORD style = DS_SETFONT | DS_3DLOOK;
    DWORD exStyle = 0;
    if (tmpl.child) {
        style |= WS_CHILD | DS_CONTROL;
        exStyle |= WS_EX_CONTROLPARENT;
    } else {
        style |= WS_POPUP | WS_CAPTION | DS_MODALFRAME;
        if (tmpl.systemMenu)
            style |= WS_SYSMENU;
        if (tmpl.minimizeBox)
            style |= WS_MINIMIZEBOX;
    }
    out.DWord(style);
    out.DWord(exStyle);
    out.Word(static_cast<WORD>(tmpl.controls.size()));
    out.Word(0);
    out.Word(0);
    out.Word(static_cast<WORD>(tmpl.cx));
    out.Word(static_cast<WORD>(tmpl.cy));
    out.Word(0); // no menu: the menu bar is made from the model's menu
    out.Word(0); // the dialog class
    out.Text(model.GetWindowText());
    out.Word(static_cast<WORD>(std::max(1, tmpl.fontPoints * fontPercent / 100)));
    out.Text(tmpl.fontName);
    for (const res::ControlTemplate& control : tmpl.controls) {
        out.AlignDWord();
        const ControlClass cls = ClassOf(control);
        out.DWord(WS_CHILD | WS_VISIBLE | cls.style | (control.disabled ? WS_DISABLED : 0));
        out.DWord(0);
        out.Word(static_cast<WORD>(control.x));
        out.Word(static_cast<WORD>(control.y));
        out.Word(static_cast<WORD>(control.cx));
        out.Word(static_cast<WORD>(control.cy));
        out.Word(static_cast<WORD>(control.id)); // a control without a number is 0xFFFF
        out.Word(0xFFFF);
        out.Word(cls.atom);
        out.Text(TakesText(control.kind) ? control.text : std::string());
        out.Word(0); // no creation data
    }
}

// ---------------------------------------------------------------------------------------------------------
// Menus

HMENU BuildMenu(const CMenu& menu, bool popup) {
    HMENU native = popup ? ::CreatePopupMenu() : ::CreateMenu();
    for (const CMenu::Item& item : menu.Items()) {
        if (item.separator)
            ::AppendMenuA(native, MF_SEPARATOR, 0, nullptr);
        else if (item.popup)
            ::AppendMenuA(native, MF_POPUP, reinterpret_cast<UINT_PTR>(BuildMenu(*item.popup, true)),
                          item.text.c_str());
        else
            ::AppendMenuA(native, MF_STRING, static_cast<UINT_PTR>(item.id), item.text.c_str());
    }
    return native;
}

// Shows the items' grey and check states; true when a top-level item changed (the bar is drawn again).
bool SyncMenu(HMENU native, const CMenu& menu) {
    bool changed = false;
    for (const CMenu::Item& item : menu.Items()) {
        if (item.popup) {
            changed = SyncMenu(native, *item.popup) || changed;
            continue;
        }
        if (item.separator)
            continue;
        const UINT state = ::GetMenuState(native, static_cast<UINT>(item.id), MF_BYCOMMAND);
        if (state == static_cast<UINT>(-1))
            continue;
        const bool grey = (state & MF_GRAYED) != 0;
        const bool check = (state & MF_CHECKED) != 0;
        if (grey != item.disabled) {
            ::EnableMenuItem(native, static_cast<UINT>(item.id),
                             MF_BYCOMMAND | (item.disabled ? MF_GRAYED : MF_ENABLED));
            changed = true;
        }
        if (check != item.checked)
            ::CheckMenuItem(native, static_cast<UINT>(item.id),
                            MF_BYCOMMAND | (item.checked ? MF_CHECKED : MF_UNCHECKED));
    }
    return changed;
}

bool SameItems(const std::vector<CMenu::Item>& a, const std::vector<CMenu::Item>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].separator != b[i].separator ||
            a[i].disabled != b[i].disabled || a[i].checked != b[i].checked)
            return false;
    }
    return true;
}

void SyncSystemMenu(NativeWindow& window) {
    const CMenu* menu = window.model->SystemMenu();
    const std::vector<CMenu::Item> none;
    const std::vector<CMenu::Item>& items = menu != nullptr ? menu->Items() : none;
    if (SameItems(items, window.systemItems))
        return;
    ::GetSystemMenu(window.hwnd, TRUE); // back to the standard items
    window.systemItems.clear();
    if (items.empty())
        return;
    HMENU native = ::GetSystemMenu(window.hwnd, FALSE);
    for (const CMenu::Item& item : items) {
        if (item.separator)
            ::AppendMenuA(native, MF_SEPARATOR, 0, nullptr);
        else
            ::AppendMenuA(native,
                          MF_STRING | (item.disabled ? MF_GRAYED : 0u) | (item.checked ? MF_CHECKED : 0u),
                          static_cast<UINT_PTR>(item.id), item.text.c_str());
        CMenu::Item copy;
        copy.id = item.id;
        copy.text = item.text;
        copy.separator = item.separator;
        copy.disabled = item.disabled;
        copy.checked = item.checked;
        window.systemItems.push_back(std::move(copy));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Creating and destroying native windows

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

HWND RootOf(HWND hwnd) {
    return hwnd != nullptr ? ::GetAncestor(hwnd, GA_ROOT) : nullptr;
}

void DestroyNative(const CWnd* model) {
    NativeWindow* window = NativeOf(model);
    if (window == nullptr)
        return;
    // Pages first: they are children of this window.
    std::vector<const CWnd*> pages;
    for (const auto& [page, native] : windows) {
        if (native->host == window)
            pages.push_back(page);
    }
    for (const CWnd* page : pages)
        DestroyNative(page);
    std::erase(runs, window);
    if (window->disabledOwner != nullptr)
        ::EnableWindow(window->disabledOwner, TRUE);
    if (window->hwnd != nullptr) {
        ::SetWindowLongPtrA(window->hwnd, DWLP_USER, 0);
        ::DestroyWindow(window->hwnd);
    }
    windows.erase(model);
}

// Pixels at 96 DPI, as the model gives them, in the screen's pixels (and at the font size used).
int Scaled(int pixels) {
    return ::MulDiv(pixels, screenDpi * fontPercent, 96 * 100);
}

// A page drawn with the theme's tab background, where the system has themes (Windows XP on): the function
// is looked up at run time, as uxtheme.dll and EnableThemeDialogTexture are missing before Windows XP.
void UseTabBackground(HWND page) {
    using EnableThemeDialogTextureFunction = HRESULT(WINAPI*)(HWND, DWORD);
    constexpr DWORD kEtdtEnableTab = 0x6; // ETDT_ENABLE | ETDT_USETABTEXTURE
    static const auto entry = [] {
        const auto theme = static_cast<HMODULE>(LoadSystemLibrary("uxtheme.dll"));
        return theme == nullptr ? nullptr
                                : reinterpret_cast<EnableThemeDialogTextureFunction>(reinterpret_cast<void*>(
                                      ::GetProcAddress(theme, "EnableThemeDialogTexture")));
    }();
    if (entry != nullptr)
        entry(page, kEtdtEnableTab);
}

// Creates the dialog of model from its template; owner is the parent window (a page's host).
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
        child = ::GetWindow(child, GW_HWNDNEXT);
    }
    window.controls.resize(controls.size(), nullptr);
}

// Keeps the client area the template's size once the menu bar takes its place.
void AttachMenu(NativeWindow& window) {
    const CMenu* menu = window.model->GetMenu();
    if (menu == nullptr)
        return;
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

// Centres a top-level window on its owner, or on the work area when it has none.
void Centre(HWND hwnd, HWND owner) {
    RECT area{};
    if (owner != nullptr && !::IsIconic(owner))
        ::GetWindowRect(owner, &area);
    else
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    RECT rect{};
    ::GetWindowRect(hwnd, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------------------------------------
// Showing the model

void Sync(NativeWindow& window);

// The property sheet: a tab control at the sheet's place, the pages' dialogs in its display area.
void SyncSheet(NativeWindow& window) {
    CPropertySheet* sheet = window.model->Sheet();
    if (sheet == nullptr || !sheet->IsCreated())
        return;
    if (window.tab == nullptr) {
        window.tab = ::CreateWindowExA(
            0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, Scaled(sheet->X()),
            Scaled(sheet->Y()), 0, 0, window.hwnd, nullptr, instance, nullptr);
        ::SendMessageA(window.tab, WM_SETFONT, ::SendMessageA(window.hwnd, WM_GETFONT, 0, 0), FALSE);
    }
    std::vector<std::string> captions;
    for (int i = 0; i < sheet->GetPageCount(); ++i)
        captions.push_back(sheet->GetPage(i)->GetWindowText());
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
            RECT page{0, 0, sheet->GetPage(i)->Template().cx, sheet->GetPage(i)->Template().cy};
            ::MapDialogRect(window.hwnd, &page);
            pages.right = page.right > pages.right ? page.right : pages.right;
            pages.bottom = page.bottom > pages.bottom ? page.bottom : pages.bottom;
        }
        TabCtrl_AdjustRect(window.tab, TRUE, &pages);
        ::SetWindowPos(window.tab, HWND_BOTTOM, Scaled(sheet->X()), Scaled(sheet->Y()),
                       pages.right - pages.left, pages.bottom - pages.top, SWP_NOACTIVATE);
    }
    if (TabCtrl_GetCurSel(window.tab) != sheet->GetActiveIndex())
        TabCtrl_SetCurSel(window.tab, sheet->GetActiveIndex());

    RECT display{};
    ::GetClientRect(window.tab, &display);
    TabCtrl_AdjustRect(window.tab, FALSE, &display);
    ::MapWindowPoints(window.tab, window.hwnd, reinterpret_cast<POINT*>(&display), 2);
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
        CPropertyPage* page = sheet->GetPage(i);
        NativeWindow* native = NativeOf(page);
        if (!page->HasWindow()) {
            if (native != nullptr)
                DestroyNative(page);
            continue;
        }
        if (native == nullptr) {
            native = CreateNative(*page, window.hwnd, &window);
            if (native == nullptr)
                continue;
            ::SetWindowPos(native->hwnd, HWND_BOTTOM, display.left, display.top, 0, 0,
                           SWP_NOSIZE | SWP_NOACTIVATE);
            ::SetWindowPos(window.tab, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        Sync(*native);
        const bool shown = i == sheet->GetActiveIndex();
        if ((::IsWindowVisible(native->hwnd) != FALSE) != shown)
            ::ShowWindow(native->hwnd, shown ? SW_SHOWNA : SW_HIDE);
    }
}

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
                std::string entry(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
                ::SendMessageA(hwnd, CB_GETLBTEXT, e, reinterpret_cast<LPARAM>(entry.data()));
                entry.resize(static_cast<std::size_t>(length > 0 ? length : 0));
                same = entry == control.list[e];
            }
            if (!same) {
                ::SendMessageA(hwnd, CB_RESETCONTENT, 0, 0);
                for (const std::string& entry : control.list)
                    ::SendMessageA(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
            }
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

void SyncAll() {
    const bool wasSyncing = syncing;
    syncing = true;
    const std::vector<NativeWindow*> open = runs;
    for (NativeWindow* window : open) {
        if (std::find(runs.begin(), runs.end(), window) != runs.end())
            Sync(*window);
    }
    syncing = wasSyncing;
}

// Runs a user action, then shows its outcome everywhere and wakes the modal loop.
void Act(const std::function<void()>& action) {
    action();
    SyncAll();
    ::PostThreadMessageA(::GetCurrentThreadId(), WM_NULL, 0, 0);
}

// A tab chosen by the user. The focus is shown again even when the model's was already on the tab control:
// the user may have moved it to a control of the page that is now hidden.
void SelectTab(NativeWindow& window, const std::string& caption) {
    window.focus = -1;
    Act([&] { window.model->UserSelectTab(caption); });
}

// ---------------------------------------------------------------------------------------------------------
// The user's actions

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
        if (code == BN_CLICKED)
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
        } else if (code == CBN_SETFOCUS) {
            model.GotoDlgCtrl(id);
            window.focus = id;
        }
        break;
    default:
        break;
    }
}

void PaintMinimised(NativeWindow& window) {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(window.hwnd, &paint);
    ::SendMessageA(window.hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    ::GetClientRect(window.hwnd, &client);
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
    if (message == WM_INITDIALOG) {
        auto* window = reinterpret_cast<NativeWindow*>(lParam);
        ::SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        window->hwnd = hwnd;
        CollectControls(*window);
        return FALSE; // the focus is placed from the model
    }
    auto* window = reinterpret_cast<NativeWindow*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    if (window == nullptr || window->model == nullptr)
        return FALSE;
    try {
        return Handle(*window, message, wParam, lParam);
    } catch (...) {
        // No exception may cross the system's frames: it is thrown again by the modal loop.
        if (!pending)
            pending = std::current_exception();
        return TRUE;
    }
}

void ThrowPending() {
    if (pending)
        std::rethrow_exception(std::exchange(pending, nullptr));
}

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

// Ctrl+Tab and Ctrl+PgDn show the next page of the window's property sheet, Ctrl+Shift+Tab and Ctrl+PgUp the
// previous one, as in Windows' own property sheets; true when the key was one of these.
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
    const int next = ((sheet->GetActiveIndex() + step) % count + count) % count;
    SelectTab(window, sheet->GetPage(next)->GetWindowText());
    return true;
}

HWND OwnerHwnd(const CWnd* owner) {
    for (const CWnd* window = owner; window != nullptr; window = window->Parent()) {
        if (NativeWindow* native = NativeOf(window))
            return RootOf(native->hwnd);
    }
    return nullptr;
}

// The size in pixels of a top-level window made from tmpl with its font at percent of its size: dialog units
// follow the font as the dialog manager measures it (average width of the letters, height of the font).
SIZE WindowSize(HDC screen, const res::DialogTemplate& tmpl, int percent) {
    const int points = std::max(1, tmpl.fontPoints * percent / 100);
    HFONT font = ::CreateFontA(-::MulDiv(points, screenDpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, tmpl.fontName.c_str());
    if (font == nullptr)
        return SIZE{0, 0};
    const HGDIOBJ old = ::SelectObject(screen, font);
    TEXTMETRICA metrics{};
    SIZE letters{};
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    ::GetTextMetricsA(screen, &metrics);
    ::GetTextExtentPoint32A(screen, kLetters, 52, &letters);
    ::SelectObject(screen, old);
    ::DeleteObject(font);
    const int baseX = (letters.cx / 26 + 1) / 2, baseY = metrics.tmHeight;
    RECT frame{0, 0, ::MulDiv(tmpl.cx, baseX, 4), ::MulDiv(tmpl.cy, baseY, 8)};
    ::AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, tmpl.menuId != 0,
                         WS_EX_DLGMODALFRAME);
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

// A smaller font for every window where the largest window would not fit the screen's work area at its own
// font size (a high DPI on a small screen: 144 DPI on 1366 x 768), down to half the size.
void FitFontToWorkArea(HDC screen) {
    RECT area{};
    if (!::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
        return;
    const res::DialogTemplate* largest = nullptr;
    for (const res::DialogTemplate& tmpl : res::AllDialogs()) {
        if (!tmpl.child && (largest == nullptr || tmpl.cx * tmpl.cy > largest->cx * largest->cy))
            largest = &tmpl;
    }
    if (largest == nullptr)
        return;
    for (int percent = 100; percent >= 50; percent -= 5) {
        const SIZE size = WindowSize(screen, *largest, percent);
        fontPercent = percent;
        if (size.cx <= area.right - area.left && size.cy <= area.bottom - area.top)
            return;
    }
}

} // namespace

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
        }
    } catch (...) {
        DestroyNative(&dialog);
        throw;
    }
}

void Win32Backend::ModalClosed(CDialog& dialog, int) {
    DestroyNative(&dialog);
    if (!runs.empty()) {
        ::SetActiveWindow(runs.back()->hwnd);
        SyncAll();
    }
}

void Win32Backend::PageCreated(CPropertyPage&) {
    // The page's dialog is made when its host is next shown (after the action that created it).
}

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
    DisabledRuns waiting(ownerHwnd);
    const BOOL chosen = request.open ? ::GetOpenFileNameA(&dialog) : ::GetSaveFileNameA(&dialog);
    if (!chosen)
        return std::nullopt;
    return std::string(path.data());
}

} // namespace tk::win32
