// The Win32 headers first: their macros must rename the toolkit's names alike everywhere in this file.
#include "toolkit/win32/NativeWindow.h"

#include "tools/brisquel-win-script/Player.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/Ansi.h"
#include "toolkit/scripted/ScriptLine.h"
#include "toolkit/scripted/ScriptedToolkit.h"
#include "toolkit/scripted/Transcript.h"

namespace winscript {
namespace {

using namespace tk::win32::native;
using tk::scripted::ScriptCommand;
using tk::scripted::Verb;

// How long an action may take before the player gives up on it (a window that never came or never went): far
// more than any action needs on a loaded machine, and still a bound.
constexpr DWORD kActionMs = 60000;
constexpr UINT kTurnMs = 10;
// The controls of the common file dialogs: the file name (a combo box, or an edit field in the older look).
constexpr int kFileNameCombo = 0x47C;
constexpr int kFileNameEdit = 0x480;

Player* thePlayer = nullptr;

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (thePlayer != nullptr)
        thePlayer->Tick();
}

// --- real input -------------------------------------------------------------------------------------------

void SendKey(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyA(key, 0));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN || key == VK_HOME ||
        key == VK_END || key == VK_DELETE || key == VK_PRIOR || key == VK_NEXT)
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    ::SendInput(1, &input, sizeof input);
}

// A key pressed with the modifier keys held (VK_SHIFT, VK_CONTROL, VK_MENU).
void PressKey(WORD key, std::initializer_list<WORD> modifiers = {}) {
    for (WORD modifier : modifiers)
        SendKey(modifier, false);
    SendKey(key, false);
    SendKey(key, true);
    for (auto modifier = std::rbegin(modifiers); modifier != std::rend(modifiers); ++modifier)
        SendKey(*modifier, true);
}

// Characters as the keyboard gives them (each one a key press of its own).
void TypeCharacters(const std::wstring& text) {
    for (wchar_t c : text) {
        INPUT inputs[2]{};
        for (int i = 0; i < 2; ++i) {
            inputs[i].type = INPUT_KEYBOARD;
            inputs[i].ki.wScan = static_cast<WORD>(c);
            inputs[i].ki.dwFlags = KEYEVENTF_UNICODE | (i == 1 ? KEYEVENTF_KEYUP : 0);
        }
        ::SendInput(2, inputs, sizeof inputs[0]);
    }
}

// The mouse moved to a point of the screen and its left button pressed and let go there. Each event carries
// the point itself: the click lands there whatever the pointer's earlier moves still on their way do.
void ClickAt(POINT screen) {
    const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
    // The absolute coordinates are 65536ths of the screen; the first of them that falls on the pixel.
    const auto scaled = [](int pixel, int size) {
        return static_cast<LONG>((static_cast<long long>(pixel) * 65536 + size - 1) / size);
    };
    INPUT inputs[3]{};
    const DWORD flags[3] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
    for (int i = 0; i < 3; ++i) {
        inputs[i].type = INPUT_MOUSE;
        inputs[i].mi.dx = scaled(screen.x, width);
        inputs[i].mi.dy = scaled(screen.y, height);
        inputs[i].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags[i];
    }
    ::SendInput(3, inputs, sizeof inputs[0]);
}

POINT CentreOf(const RECT& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A click on the middle of a rectangle given in hwnd's client coordinates.
void ClickInside(HWND hwnd, const RECT& client) {
    POINT point = CentreOf(client);
    ::ClientToScreen(hwnd, &point);
    ClickAt(point);
}

void ClickWindow(HWND hwnd) {
    RECT rect{};
    ::GetClientRect(hwnd, &rect);
    ClickInside(hwnd, rect);
}

// --- what the windows show --------------------------------------------------------------------------------

std::string ClassOf(HWND hwnd) {
    char name[64] = {};
    ::GetClassNameA(hwnd, name, sizeof name);
    return name;
}

bool IsOurs(HWND hwnd) {
    return std::any_of(windows.begin(), windows.end(),
                       [hwnd](const auto& entry) { return entry.second->hwnd == hwnd; });
}

// The visible, enabled dialogs of this thread that are none of the program's own windows: its message boxes
// and file dialogs, and the boxes those show.
std::vector<HWND> ForeignDialogs() {
    std::vector<HWND> found;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM list) -> BOOL {
            if (::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd) && ClassOf(hwnd) == "#32770" &&
                !IsOurs(hwnd))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND FileNameField(HWND dialog) {
    HWND field = ::GetDlgItem(dialog, kFileNameCombo);
    if (field == nullptr)
        field = ::GetDlgItem(dialog, kFileNameEdit);
    return field;
}

// The list of a combo box when it is open, else null.
HWND OpenList(HWND combo) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ::GetComboBoxInfo(combo, &info);
    return info.hwndList != nullptr && ::IsWindowVisible(info.hwndList) ? info.hwndList : nullptr;
}

// A click on a combo box's arrow.
void ClickArrow(HWND combo) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ::GetComboBoxInfo(combo, &info);
    ClickInside(combo, info.rcButton);
}

HWND ComboEdit(HWND combo) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (::GetComboBoxInfo(combo, &info) && info.hwndItem != nullptr)
        return info.hwndItem;
    return ::FindWindowExA(combo, nullptr, "Edit", nullptr);
}

// Finds the menu item with command id in menu or below it: the menus from menu down to the one that holds
// it, with the item's position in each.
bool FindMenuPath(HMENU menu, int id, std::vector<std::pair<HMENU, int>>& path) {
    const int count = ::GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        path.emplace_back(menu, position);
        if (HMENU sub = ::GetSubMenu(menu, position)) {
            if (FindMenuPath(sub, id, path))
                return true;
        } else if (static_cast<int>(::GetMenuItemID(menu, position)) == id) {
            return true;
        }
        path.pop_back();
    }
    return false;
}

std::string TabCaption(HWND tab, int index) {
    char caption[256] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = caption;
    item.cchTextMax = sizeof caption;
    ::SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    return caption;
}

std::string MenuText(HMENU menu, int position) {
    char text[256] = {};
    ::GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
    return text;
}

// A point of the window's client area (in screen coordinates) where none of its controls lies.
POINT FreePoint(HWND hwnd) {
    RECT client{};
    ::GetClientRect(hwnd, &client);
    for (int y = client.top + 4; y < client.bottom - 4; y += 3) {
        for (int x = client.left + 4; x < client.right - 4; x += 3) {
            POINT point{x, y};
            ::ClientToScreen(hwnd, &point);
            bool covered = false;
            for (HWND child = ::GetWindow(hwnd, GW_CHILD); child != nullptr && !covered;
                 child = ::GetWindow(child, GW_HWNDNEXT)) {
                RECT rect{};
                ::GetWindowRect(child, &rect);
                covered = ::IsWindowVisible(child) && ::PtInRect(&rect, point);
            }
            if (!covered)
                return point;
        }
    }
    return {client.left, client.top};
}

} // namespace

Player::Player(const std::string& script, std::function<void(const std::string&)> print,
               std::function<void(int)> stop)
    : print_(std::move(print)), stop_(std::move(stop)), lines_(tk::scripted::ScriptLines(script)) {}

Player::~Player() {
    if (timer_ != 0)
        ::KillTimer(nullptr, timer_);
    if (thePlayer == this)
        thePlayer = nullptr;
}

void Player::Start() {
    thePlayer = this;
    since_ = ::GetTickCount();
    timer_ = ::SetTimer(nullptr, 0, kTurnMs, &OnTimer);
}

// --- what the backend reports: the transcript -------------------------------------------------------------

void Player::Print(const std::string& line) {
    print_(core::AnsiToUtf8(line));
}

void Player::Stop(const std::string& line, int status) {
    Print(line);
    stop_(status);
    ::ExitProcess(static_cast<UINT>(status)); // not reached: stop ends the process
}

void Player::Fail(const std::string& what) {
    Stop("error: line " + std::to_string(lineNumber_) + ": " + what, tk::scripted::kScriptError);
}

void Player::Opened(tk::CDialog& dialog) {
    Print(tk::scripted::OpenLine(dialog));
}

void Player::Closed(tk::CDialog& dialog, int result) {
    Print(tk::scripted::CloseLine(dialog, result));
    if (escapedAtEnd_ == &dialog)
        escapedAtEnd_ = nullptr;
}

void Player::PageCreated(tk::CPropertyPage& page) {
    Print(tk::scripted::PageLine(page));
}

void Player::MessageShowing(const std::string& text, const std::string& caption, tk::MessageIcon icon) {
    Print(tk::scripted::MessageLine(text, caption, icon));
    ++boxesPending_;
}

void Player::FileDialogShowing(const tk::FileDialogRequest&) {
    fileDialogPending_ = true;
}

void Player::FileDialogEnded(const tk::FileDialogRequest& request, const std::optional<std::string>& path) {
    fileDialogPending_ = false;
    Print(tk::scripted::FileDialogLine(request, path));
}

// --- the turns --------------------------------------------------------------------------------------------

void Player::Tick() {
    if (inTick_)
        return;
    inTick_ = true;
    Step();
    inTick_ = false;
}

void Player::Step() {
    // Everything the last input caused has been handled: no input, posted or sent message is waiting.
    if (HIWORD(::GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_SENDMESSAGE)) != 0)
        return;
    if (settle_ > 0) {
        --settle_;
        return;
    }
    if (::GetTickCount() - since_ > kActionMs)
        Stop("error: line " + std::to_string(lineNumber_) + ": the program did not answer", 1);

    const std::vector<HWND> foreign = ForeignDialogs();
    if (boxesPending_ > 0 || fileDialogPending_) {
        // A box of the program, a file dialog, or a box the file dialog shows, whichever is on top.
        HWND dialog = foreign.empty() ? nullptr : foreign.front();
        if (dialog == nullptr)
            return; // not shown yet
        if (HWND field = FileNameField(dialog)) {
            if (fileAnswers_.empty())
                Fail("a file dialog opened without a queued answer");
            const std::optional<std::string> answer = fileAnswers_.front();
            fileAnswers_.pop_front();
            if (!answer) {
                ClickWindow(::GetDlgItem(dialog, tk::IDCANCEL));
            } else {
                // The name typed over whatever the field shows, then Open or Save.
                HWND edit = ClassOf(field) == "ComboBox" ? ComboEdit(field) : field;
                ClickWindow(edit);
                PressKey(VK_HOME);
                PressKey(VK_END, {VK_SHIFT});
                PressKey(VK_DELETE);
                TypeCharacters(Wide(*answer));
                PressKey(VK_RETURN);
            }
        } else if (HWND yes = ::GetDlgItem(dialog, IDYES)) {
            ClickWindow(yes); // the file dialog asks whether the chosen file may be replaced: it may
        } else if (HWND ok = ::GetDlgItem(dialog, tk::IDOK)) {
            if (boxesPending_ == 0) {
                // The file dialog's own refusal of the name: the program never sees it.
                char text[1024] = {};
                ::GetDlgItemTextA(dialog, 0xFFFF, text, sizeof text);
                Fail("the file dialog refused the name: " + tk::Quote(text));
            }
            --boxesPending_;
            ClickWindow(ok); // answered with OK at once
        } else {
            return;
        }
        since_ = ::GetTickCount();
        settle_ = 2;
        return;
    }

    if (continuation_) {
        // The rest of the action, once what it waits for (a menu or a list opened) is there.
        if (continuation_()) {
            continuation_ = nullptr;
            since_ = ::GetTickCount();
        }
        settle_ = 2;
        return;
    }

    tk::CDialog* dialog = tk::TopmostDialog();
    NativeWindow* native = dialog != nullptr ? NativeOf(dialog) : nullptr;
    if (dialog == nullptr || dialog->IsEnded() || native == nullptr || runs.empty() ||
        runs.back() != native || !::IsWindowVisible(native->hwnd) || !::IsWindowEnabled(native->hwnd))
        return; // between windows
    since_ = ::GetTickCount();
    if (escapedAtEnd_ == dialog)
        Stop("error: script ended while dialog " + std::to_string(dialog->TemplateId()) + " is open",
             tk::scripted::kLeftOpen);
    if (next_ >= lines_.size()) {
        lineNumber_ = static_cast<int>(lines_.size()) + 1;
        escapedAtEnd_ = dialog;
        PressKey(VK_ESCAPE);
        settle_ = 2;
        return;
    }
    lineNumber_ = static_cast<int>(++next_);
    Execute(*dialog, lines_[next_ - 1]);
    settle_ = 2;
}

// --- one line ---------------------------------------------------------------------------------------------

void Player::Execute(tk::CDialog& dialog, const std::string& line) {
    std::optional<ScriptCommand> command;
    try {
        command = tk::scripted::ParseProgramScriptLine(line);
    } catch (const tk::scripted::ScriptLineError& error) {
        Fail(error.what());
    }
    if (!command)
        return;
    NativeWindow& window = *NativeOf(&dialog);
    const int id = command->id;

    // The control as the user sees it: the window's own, or the page's on top; its native window.
    const auto controlOf = [&](int wanted) -> std::pair<const tk::Control*, HWND> {
        tk::CWnd* owner = dialog.ControlOwner(wanted);
        NativeWindow* holder = owner != nullptr ? NativeOf(owner) : nullptr;
        if (holder == nullptr)
            Fail("no control " + std::to_string(wanted));
        const std::vector<tk::Control>& controls = owner->Controls();
        for (std::size_t i = 0; i < controls.size() && i < holder->controls.size(); ++i) {
            if (controls[i].id == wanted && holder->controls[i] != nullptr &&
                ::IsWindowVisible(holder->controls[i]))
                return {&controls[i], holder->controls[i]};
        }
        Fail("no control " + std::to_string(wanted));
    };
    // The control as the user reaches it: of a kind the action takes, and enabled.
    const auto reach = [&](int wanted, bool takes, const char* kindName) {
        HWND hwnd = controlOf(wanted).second;
        if (!takes)
            Fail("control " + std::to_string(wanted) + " is not " + kindName);
        if (!::IsWindowEnabled(hwnd))
            Fail("control " + std::to_string(wanted) + " is disabled");
        return hwnd;
    };
    const auto kindOf = [&](int wanted) { return controlOf(wanted).first->kind; };

    switch (command->verb) {
    case Verb::Click:
        ClickWindow(reach(id, true, ""));
        break;
    case Verb::ClickPage: {
        tk::CPropertySheet* sheet = dialog.Sheet();
        tk::CPropertyPage* page = sheet != nullptr ? sheet->GetActivePage() : nullptr;
        NativeWindow* surface = page != nullptr ? NativeOf(page) : nullptr;
        if (surface == nullptr || !::IsWindowVisible(surface->hwnd))
            Fail("window " + std::to_string(dialog.TemplateId()) + " has no page");
        ClickAt(FreePoint(surface->hwnd));
        break;
    }
    case Verb::Menu: {
        const tk::CMenu* model = dialog.GetMenu();
        if (model == nullptr || window.menu == nullptr)
            Fail("window " + std::to_string(dialog.TemplateId()) + " has no menu");
        std::vector<std::pair<HMENU, int>> path;
        if (!FindMenuPath(window.menu, id, path))
            Fail("no menu item " + std::to_string(id));
        if (::GetMenuState(window.menu, static_cast<UINT>(id), MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED))
            Fail("menu item " + std::to_string(id) + " is disabled");
        // The bar's entry is clicked, then each menu's entry in the menu it opened.
        RECT rect{};
        ::GetMenuItemRect(window.hwnd, window.menu, static_cast<UINT>(path.front().second), &rect);
        ClickAt(CentreOf(rect));
        auto rest = std::make_shared<std::vector<std::pair<HMENU, int>>>(path.begin() + 1, path.end());
        continuation_ = [rest] {
            if (rest->empty())
                return true;
            const auto [menu, position] = rest->front();
            RECT item{};
            if (!::GetMenuItemRect(nullptr, menu, static_cast<UINT>(position), &item))
                return false; // not open yet
            rest->erase(rest->begin());
            ClickAt(CentreOf(item));
            return rest->empty();
        };
        break;
    }
    case Verb::SysCommand: {
        if (dialog.SystemMenu() == nullptr)
            Fail("window " + std::to_string(dialog.TemplateId()) + " has no system menu");
        PressKey(VK_SPACE, {VK_MENU}); // the window's menu, opened from the keyboard
        HWND hwnd = window.hwnd;
        continuation_ = [this, hwnd, id] {
            HMENU menu = ::GetSystemMenu(hwnd, FALSE);
            const int count = ::GetMenuItemCount(menu);
            for (int position = 0; position < count; ++position) {
                if (static_cast<int>(::GetMenuItemID(menu, position)) != id)
                    continue;
                const UINT state = ::GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
                if (state & (MF_GRAYED | MF_DISABLED)) {
                    PressKey(VK_ESCAPE);
                    Fail(id >= 0xF000 ? "no system menu item " + std::to_string(id)
                                      : "system menu item " + std::to_string(id) + " is disabled");
                }
                RECT item{};
                if (!::GetMenuItemRect(nullptr, menu, static_cast<UINT>(position), &item))
                    return false; // not open yet
                ClickAt(CentreOf(item));
                return true;
            }
            PressKey(VK_ESCAPE);
            Fail("no system menu item " + std::to_string(id));
        };
        break;
    }
    case Verb::Type: {
        const res::ControlKind kind = kindOf(id);
        HWND hwnd = reach(id, kind == res::ControlKind::Edit || kind == res::ControlKind::ComboBox,
                          "an edit field or a combo box");
        // A click into the field, everything in it selected, and the text typed over it.
        ClickWindow(kind == res::ControlKind::ComboBox ? ComboEdit(hwnd) : hwnd);
        PressKey(VK_HOME);
        PressKey(VK_END, {VK_SHIFT});
        if (command->text.empty())
            PressKey(VK_DELETE);
        else
            TypeCharacters(Wide(command->text));
        break;
    }
    case Verb::Select: {
        HWND hwnd = reach(id, kindOf(id) == res::ControlKind::ComboBox, "a combo box");
        const std::vector<std::string>& list = controlOf(id).first->list;
        const auto found = std::find(list.begin(), list.end(), command->text);
        if (found == list.end())
            Fail("combo box " + std::to_string(id) + " has no entry " + tk::Quote(command->text));
        const int entry = static_cast<int>(found - list.begin());
        // The list opened with a click on the arrow, and the entry clicked in it.
        ClickArrow(hwnd);
        continuation_ = [hwnd, entry] {
            HWND list = OpenList(hwnd);
            if (list == nullptr)
                return false; // not open yet
            RECT item{};
            ::SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(entry), reinterpret_cast<LPARAM>(&item));
            RECT client{};
            ::GetClientRect(list, &client);
            if (item.top < client.top || item.bottom > client.bottom) {
                // Scrolled to, as with the list's scroll bar.
                ::SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(entry), 0);
                ::SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(entry),
                               reinterpret_cast<LPARAM>(&item));
            }
            ClickInside(list, item);
            return true;
        };
        break;
    }
    case Verb::DropDown: {
        HWND hwnd = reach(id, kindOf(id) == res::ControlKind::ComboBox, "a combo box");
        // Two clicks on the arrow: the list opens, and closes again.
        ClickArrow(hwnd);
        continuation_ = [hwnd] {
            if (OpenList(hwnd) == nullptr)
                return false; // not open yet
            ClickArrow(hwnd);
            return true;
        };
        break;
    }
    case Verb::Key:
        // What the language does not play is refused as brisquel-script does, from where the focus is.
        if (command->key == tk::Key::Space && ::GetFocus() != nullptr && ClassOf(::GetFocus()) == "Edit")
            Fail(tk::kSpaceInText);
        if ((command->key == tk::Key::Left || command->key == tk::Key::Right) &&
            (window.tab == nullptr || ::GetFocus() != window.tab))
            Fail(tk::kArrowsOffTheTabs);
        switch (command->key) {
        case tk::Key::Space:
            PressKey(VK_SPACE);
            break;
        case tk::Key::Tab:
            PressKey(VK_TAB);
            break;
        case tk::Key::ShiftTab:
            PressKey(VK_TAB, {VK_SHIFT});
            break;
        case tk::Key::Left:
            PressKey(VK_LEFT);
            break;
        case tk::Key::Right:
            PressKey(VK_RIGHT);
            break;
        }
        break;
    case Verb::Tab: {
        if (window.tab == nullptr)
            Fail("window " + std::to_string(dialog.TemplateId()) + " has no tabs");
        const int count = TabCtrl_GetItemCount(window.tab);
        for (int index = 0; index < count; ++index) {
            if (command->text == TabCaption(window.tab, index)) {
                RECT rect{};
                TabCtrl_GetItemRect(window.tab, index, &rect);
                ClickInside(window.tab, rect);
                return;
            }
        }
        Fail("no tab " + tk::Quote(command->text));
    }
    case Verb::KeyEnter:
        PressKey(VK_RETURN);
        break;
    case Verb::KeyEscape:
        PressKey(VK_ESCAPE);
        break;
    case Verb::Close: {
        // The close box of the title bar, found where the window says it is.
        RECT frame{};
        ::GetWindowRect(window.hwnd, &frame);
        POINT client{0, 0};
        ::ClientToScreen(window.hwnd, &client);
        const int y = (frame.top + client.y) / 2;
        for (int x = frame.right - 1; x > frame.right - 200 && x > frame.left; --x) {
            if (::SendMessageA(window.hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
                ClickAt({x, y});
                return;
            }
        }
        Fail("window " + std::to_string(dialog.TemplateId()) + " has no close box");
    }
    case Verb::FileAnswer:
        fileAnswers_.emplace_back(command->text);
        break;
    case Verb::FileCancel:
        fileAnswers_.emplace_back(std::nullopt);
        break;
    case Verb::ShowControl: {
        const auto [control, hwnd] = controlOf(id);
        HWND focus = ::GetFocus();
        const bool focused = focus != nullptr && (focus == hwnd || ::IsChild(hwnd, focus));
        const bool checked = control->kind == res::ControlKind::CheckBox &&
                             ::SendMessageA(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
        Print(tk::scripted::ControlLine(id, ::IsWindowEnabled(hwnd) != FALSE, checked, focused,
                                        WindowText(hwnd)));
        break;
    }
    case Verb::ShowMenu: {
        if (window.menu == nullptr)
            Fail("window " + std::to_string(dialog.TemplateId()) + " has no menu");
        std::vector<std::pair<HMENU, int>> path;
        if (!FindMenuPath(window.menu, id, path))
            Fail("no menu item " + std::to_string(id));
        const UINT state = ::GetMenuState(window.menu, static_cast<UINT>(id), MF_BYCOMMAND);
        Print(
            tk::scripted::MenuLine(id, (state & (MF_GRAYED | MF_DISABLED)) == 0, (state & MF_CHECKED) != 0));
        break;
    }
    case Verb::ShowList: {
        const auto [control, hwnd] = controlOf(id);
        if (control->kind != res::ControlKind::ComboBox)
            Fail("control " + std::to_string(id) + " is not a combo box");
        std::vector<std::string> entries;
        const LRESULT count = ::SendMessageA(hwnd, CB_GETCOUNT, 0, 0);
        for (LRESULT entry = 0; entry < count; ++entry) {
            const LRESULT length = ::SendMessageA(hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(entry), 0);
            std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
            ::SendMessageA(hwnd, CB_GETLBTEXT, static_cast<WPARAM>(entry),
                           reinterpret_cast<LPARAM>(text.data()));
            text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
            entries.push_back(std::move(text));
        }
        Print(tk::scripted::ListLine(id, entries));
        break;
    }
    case Verb::ShowTabs: {
        if (window.tab == nullptr)
            Fail("window " + std::to_string(dialog.TemplateId()) + " has no tabs");
        std::vector<std::string> captions;
        const int count = TabCtrl_GetItemCount(window.tab);
        for (int index = 0; index < count; ++index)
            captions.push_back(TabCaption(window.tab, index));
        Print(tk::scripted::TabsLine(captions, TabCtrl_GetCurSel(window.tab)));
        break;
    }
    case Verb::ShowSysMenu: {
        if (dialog.SystemMenu() == nullptr)
            Fail("window " + std::to_string(dialog.TemplateId()) + " has no system menu");
        // What the program appended: the items below the system's own commands.
        HMENU menu = ::GetSystemMenu(window.hwnd, FALSE);
        const int count = ::GetMenuItemCount(menu);
        for (int position = 0; position < count; ++position) {
            const UINT item = ::GetMenuItemID(menu, position);
            if (item != 0 && item != static_cast<UINT>(-1) && item < 0xF000)
                Print(tk::scripted::SysMenuLine(static_cast<int>(item), MenuText(menu, position)));
        }
        break;
    }
    }
}

} // namespace winscript
