// Our small dialog toolkit: dialogs built from numbered templates, controls addressed by number, a command
// table per class, two-way data exchange, a tabbed property sheet whose pages get their windows when first
// shown, menus with check marks, modal message boxes and file dialogs.
//
// The toolkit keeps the whole state of every window (controls, texts, checks, lists, focus, menus) itself.
// A backend (toolkit/scripted, toolkit/qt, toolkit/win32, toolkit/console, and toolkit/testing for the tests)
// only shows that state and feeds the user's actions back through the "user actions" of CWnd. It is a class
// implementing tk::Backend (at the end of this file), installed at run time by the program's main with
// SetBackend or a BackendScope.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "resources/Resources.h"

namespace tk {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// System commands of the standard system menu items.
inline constexpr int SC_MOVE = 0xF010;
inline constexpr int SC_MINIMIZE = 0xF020;
inline constexpr int SC_CLOSE = 0xF060;
inline constexpr int SC_RESTORE = 0xF120;

class CWnd;
class CDialog;
class CPropertyPage;
class CPropertySheet;

// Keys the user presses on a window besides Enter and Escape (UserEnter, UserEscape).
enum class Key { Space, Tab, ShiftTab, Left, Right };
// What a script cannot play of them: keys whose effect in a text field or among the controls the model does
// not keep (where the caret is, which control an arrow moves to).
inline constexpr char kSpaceInText[] = "key space is played on push buttons, check boxes and the tabs only";
inline constexpr char kArrowsOffTheTabs[] = "the arrow keys are played on the tabs only";

// A text in double quotes with the escapes \t, \n, \\ and \": how the user actions' refusals and the scripted
// transcripts show texts, each on one line.
std::string Quote(const std::string& text);

// ---------------------------------------------------------------------------------------------------------
// Message boxes and file dialogs

enum class MessageIcon { None, Error, Warning, Information };

// A modal message box with an OK button; owner may be null (no owner window). Returns IDOK.
int MessageBox(const CWnd* owner, const std::string& text, const std::string& caption, MessageIcon icon);

// Options of the common file dialogs (the OFN_ values).
inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x2;
inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x4;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;
// "OFN_FILEMUSTEXIST|OFN_HIDEREADONLY": the names of the flags passed, sorted, joined with "|".
std::string FileDialogFlagNames(std::uint32_t flags);

struct FileDialogRequest {
    bool open = true;             // open-file dialog, else save-file dialog
    std::string filter;           // "Description|*.ext||"
    std::string defaultExtension; // "bqc"
    std::string initialName;      // the file name offered
    std::uint32_t flags = 0;
};

// Runs a modal file dialog; the chosen full path, or nothing when the user cancels.
std::optional<std::string> FileDialog(const CWnd* owner, const FileDialogRequest& request);

// ---------------------------------------------------------------------------------------------------------
// Menus

class CMenu {
public:
    struct Item {
        int id = 0; // command number; 0 for a popup or a separator
        std::string text;
        bool separator = false;
        bool disabled = false;
        bool checked = false;
        std::unique_ptr<CMenu> popup; // the items of a popup; null for a command item or a separator
    };

    CMenu() = default;
    explicit CMenu(const std::vector<res::MenuItem>& items);
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // The popup at position index (0 is "&Settings" of the main menu); null when that item is no popup.
    CMenu* GetSubMenu(int index);
    // Sets or removes the check mark of the item with this command number, here or in any popup below.
    // Returns the previous state (0 or 1), or -1 when there is no such item.
    int CheckMenuItem(int id, bool checked);
    int EnableMenuItem(int id, bool enabled);
    // Appends to this menu (the system menu): a separator, or an item with a command number.
    void AppendSeparator();
    void AppendItem(int id, const std::string& text);
    void RemoveAll() { items_.clear(); }

    // The command item with this number, here or in any popup below; null when there is none.
    const Item* FindItem(int id) const;
    const std::vector<Item>& Items() const { return items_; }

private:
    Item* Find(int id);
    std::vector<Item> items_;
};

// ---------------------------------------------------------------------------------------------------------
// Controls

struct Control {
    const res::ControlTemplate* tmpl = nullptr;
    int id = res::kIdStatic;
    res::ControlKind kind = res::ControlKind::Static;
    bool enabled = true;
    int checked = 0;               // check boxes: 0 or 1
    std::string text;              // the label, or the text of an edit field or of a combo box's edit field
    std::vector<std::string> list; // combo boxes: the list entries in list order
    int curSel = -1;               // combo boxes: the selected entry, -1 for none
    int limitText = 0;             // edit fields: the length limit for typing (0 none)
    bool digitsOnly = false;       // edit fields: typing accepts 0-9 only
};

class CDataExchange {
public:
    CDataExchange(CWnd& window, bool saveAndValidate) : window_(window), saveAndValidate_(saveAndValidate) {}
    bool SaveAndValidate() const { return saveAndValidate_; }
    CWnd& Window() const { return window_; }

private:
    CWnd& window_;
    bool saveAndValidate_;
};

// Data exchange between a control and a member, in the direction of dx. Missing controls are skipped.
// Showing a check state ticks the box for any non-zero value; reading it gives 0 or 1.
void DDX_Check(CDataExchange& dx, int id, int& value);
void DDX_Text(CDataExchange& dx, int id, std::string& value);
// A combo box's edit text. Showing it selects the first entry that begins with value (letter case ignored),
// or, when none does, puts value itself into the edit field.
void DDX_CBString(CDataExchange& dx, int id, std::string& value);

// A handle on one control of a window, as the program's members bind them.
class CControlRef {
public:
    CControlRef() = default;
    void Bind(CWnd& window, int id) { window_ = &window, id_ = id; }
    int Id() const { return id_; }
    CWnd* Window() const { return window_; }

protected:
    Control* Get() const;
    CWnd* window_ = nullptr;
    int id_ = 0;
};

class CButton : public CControlRef {
public:
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
};

class CComboBox : public CControlRef {
public:
    static constexpr int CB_ERR = -1;
    int AddString(const std::string& text); // the index of the new entry (in sorted order for sorted boxes)
    int GetCount() const;
    // Selects the entry and puts its text into the edit field; an index out of range (or -1) clears both
    // and gives CB_ERR.
    int SetCurSel(int index);
    int GetCurSel() const;
    std::string GetLBText(int index) const; // empty for an index out of range
    std::string GetWindowText() const;      // the edit field's text
    void SetWindowText(const std::string& text);
};

void DDX_Control(CDataExchange& dx, int id, CControlRef& control);

// The first entry of a combo box's list that begins with prefix, letter case aside (an empty prefix begins
// every entry), or CComboBox::CB_ERR.
int FindEntryBeginning(const Control& combo, const std::string& prefix);

// A control's text as the user sees it: a "&" marks the access key and is not shown, "&&" shows one "&".
std::string ShownText(const std::string& text);

// The name a screen reader announces for control index of a window made from tmpl: its text as shown (without
// the "&" of its access key); for an edit field or a combo box, which show no text of their own to name them,
// that of the label the user reads for it: the nearest static text or check box that ends left of it on its
// line, else the nearest one above it. Empty when it has none.
std::string AccessibleName(const res::DialogTemplate& tmpl, std::size_t index);

// ---------------------------------------------------------------------------------------------------------
// Command tables: one per class, mapping control and command numbers to handler operations.

template <class T>
struct CommandEntry {
    int id;
    void (T::*handler)();
};

// Calls the handler of id from table; false when the table has none.
template <class T, std::size_t N>
bool DispatchCommand(T& self, const CommandEntry<T> (&table)[N], int id) {
    for (const auto& entry : table) {
        if (entry.id == id) {
            (self.*entry.handler)();
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Windows

class CWnd {
public:
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();

    int TemplateId() const { return template_->id; }
    const res::DialogTemplate& Template() const { return *template_; }
    bool HasWindow() const { return created_; } // the window exists (GetSafeHwnd() != nullptr)

    std::string GetWindowText() const { return caption_; }
    void SetWindowText(const std::string& text) { caption_ = text; }

    // Controls by number; these address this window's own controls only.
    Control* FindControl(int id);
    const Control* FindControl(int id) const;
    const std::vector<Control>& Controls() const { return controls_; }
    // Disabling the control that has the keyboard focus moves the focus on to the next control in tab order
    // that takes it (see UserKey).
    void EnableControl(int id, bool enable);
    bool IsControlEnabled(int id) const;
    void CheckDlgButton(int id, int checked);
    int IsDlgButtonChecked(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    // Moves the keyboard focus to the control (GotoDlgCtrl); 0 is no control.
    void GotoDlgCtrl(int id);
    // The window takes the keyboard focus, as a dialog does: a control of it that has the focus keeps it,
    // else its first control in tab order that takes the focus gets it (none: no control has it).
    void SetFocus();
    // The control of this window that has the keyboard focus, or 0. A page shares the focus of the window
    // that holds its sheet: one control of the two has it at most.
    int FocusedControl() const;
    // For a window with a property sheet: no control of the window or of its pages has the keyboard focus,
    // so the sheet's tabs have it.
    bool TabsHaveFocus() const;

    bool UpdateData(bool saveAndValidate = true);
    virtual void DoDataExchange(CDataExchange& dx);

    // Handles a command (a menu item, a button, a check box, IDOK, IDCANCEL); true when handled.
    virtual bool OnCommand(int id);
    // Default handling: SC_CLOSE is the Cancel command, SC_MINIMIZE / SC_RESTORE minimise and restore.
    virtual void OnSysCommand(int id);
    // The left mouse button let go on the window's own surface (not on a control); the base does nothing.
    virtual void OnLButtonUp() {}

    CMenu* GetMenu() { return menu_.get(); }
    const CMenu* GetMenu() const { return menu_.get(); }
    // The window's system menu (its standard items are implicit; it holds what the program appends).
    // With revert, the appended items are removed and null is returned; null for a window without one.
    CMenu* GetSystemMenu(bool revert);
    const CMenu* SystemMenu() const { return systemMenu_.get(); }
    bool IsIconic() const { return minimized_; }

    void SetIcon(int iconId, bool bigIcon);
    int Icon(bool bigIcon) const { return bigIcon ? bigIcon_ : smallIcon_; }

    // --- user actions, called by the backends -------------------------------------------------------
    // Each acts as the user would; each returns an empty text when it was done, else why it could not be.
    // The target is the control of this window or, for a dialog with a property sheet, of the page on top.
    std::string UserClick(int id);
    std::string UserType(int id, const std::string& text);
    std::string UserSelect(int id, const std::string& entry);
    std::string UserMenu(int id);
    std::string UserSysCommand(int id);
    std::string UserSelectTab(const std::string& caption);
    // Opens combo box id's list and closes it again, choosing nothing, as with two clicks on its arrow: the
    // list shows the first entry that begins with the edit field's text (letter case aside), and that entry
    // is then the box's selection and text.
    std::string UserDropDown(int id);
    // A click on the window's own surface, where it has no control.
    std::string UserClickSurface();
    // A key pressed where the keyboard focus is: Space clicks the push button or check box that has it; Tab
    // and Shift+Tab move it to the next or previous control in tab order that takes it (this window's, then
    // the page's on top, then the tabs of the sheet, round again); on the tabs Left and Right show the
    // previous or next page. Space in a text field and the arrows elsewhere are not played: a refusal says
    // so.
    std::string UserKey(Key key);
    void UserEnter();  // the default push button when it is enabled (nothing when it is not), else IDOK
    void UserEscape(); // IDCANCEL
    void UserClose();  // the title bar's close box: SC_CLOSE
    // The window that owns the control id as the user sees it (this window or the page on top), or null.
    CWnd* ControlOwner(int id);

    CPropertySheet* Sheet() const { return sheet_; }
    CWnd* Parent() const { return parent_; }

protected:
    explicit CWnd(int templateId, CWnd* parent = nullptr);
    CWnd(const res::DialogTemplate& tmpl, CWnd* parent);

    // Makes the window: controls from the template, the menus, the caption.
    void CreateWindowFromTemplate();
    void DestroyWindow();
    // The first enabled control that takes the focus from the keyboard, in tab order; 0 when none.
    int FirstTabStop() const;
    void SetParent(CWnd* parent) { parent_ = parent; }
    bool isPage_ = false; // a property page: a child window that shares the focus of its sheet's owner

private:
    friend class CPropertySheet;
    // The controls that take the focus from the keyboard, enabled or not, in tab order: this window's, the
    // page's on top, then the sheet's tabs (a null window).
    std::vector<std::pair<CWnd*, int>> TabOrder();
    // Gives the focus to the next (or previous) enabled one after control id of window in TabOrder(); a
    // window not in it starts from before the first (or after the last).
    void MoveFocusOn(CWnd* window, int id, bool forward);
    CWnd& FocusHolder();
    const CWnd& FocusHolder() const;

    std::unique_ptr<res::DialogTemplate> missingTemplate_; // stands in for a template number without resource
    const res::DialogTemplate* template_;
    CWnd* parent_;
    bool created_ = false;
    bool minimized_ = false;
    std::string caption_;
    std::vector<Control> controls_;
    CWnd* focusWnd_ = nullptr; // kept by the focus holder: the window and control with the focus
    int focusId_ = 0;
    std::unique_ptr<CMenu> menu_;
    std::unique_ptr<CMenu> systemMenu_;
    int bigIcon_ = 0, smallIcon_ = 0;
    CPropertySheet* sheet_ = nullptr;
};

class CDialog : public CWnd {
public:
    explicit CDialog(int templateId, CWnd* parent = nullptr) : CWnd(templateId, parent) {}
    CDialog(const res::DialogTemplate& tmpl, CWnd* parent) : CWnd(tmpl, parent) {}

    // Creates the window, runs OnInitDialog and, unless the dialog ended there, lets the user work in it
    // until it ends; returns the result given to EndDialog. When OnInitDialog returns true the focus goes
    // to the first control in tab order. Runs nest: the innermost open one is TopmostDialog().
    int DoModal();
    void EndDialog(int result);
    bool IsEnded() const { return ended_; }

    // Base behaviour: the data exchange into the controls (UpdateData(false)); returns true.
    virtual bool OnInitDialog();
    virtual void OnOK();     // UpdateData(true), then EndDialog(IDOK)
    virtual void OnCancel(); // EndDialog(IDCANCEL)

    bool OnCommand(int id) override; // IDOK -> OnOK, IDCANCEL -> OnCancel

private:
    bool ended_ = false;
    int result_ = 0;
};

// The innermost dialog whose modal run is under way, or null.
CDialog* TopmostDialog();

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(int templateId) : CDialog(templateId) { isPage_ = true; }
    explicit CPropertyPage(const res::DialogTemplate& tmpl) : CDialog(tmpl, nullptr) { isPage_ = true; }
    // A page's IDOK / IDCANCEL are notifications of its sheet; the base does nothing with them.
    bool OnCommand(int id) override;

private:
    friend class CPropertySheet;
    void CreatePageWindow(CWnd& sheetOwner); // the window, then OnInitDialog
};

class CPropertySheet {
public:
    CPropertySheet() = default;
    CPropertySheet(const CPropertySheet&) = delete;
    CPropertySheet& operator=(const CPropertySheet&) = delete;
    ~CPropertySheet();

    void AddPage(CPropertyPage& page);
    // Creates the sheet as a child of owner at (x, y) pixels of its client area; the first page gets its
    // window.
    void Create(CWnd& owner, int x, int y);
    bool IsCreated() const { return owner_ != nullptr; }

    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return active_; }
    // Brings the page to the front; its window is created (and initialised) the first time.
    bool SetActivePage(int index);
    int X() const { return x_; }
    int Y() const { return y_; }

private:
    friend class CWnd;
    void Detach(); // the owner's window is going: the pages' windows go with it
    std::vector<CPropertyPage*> pages_;
    int active_ = -1;
    CWnd* owner_ = nullptr;
    int x_ = 0, y_ = 0;
};

class CWinApp {
public:
    CWinApp() = default;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp() = default;
    // Returns false when the application is not to continue after it (no message loop follows).
    virtual bool InitInstance() = 0;

    CWnd* m_pMainWnd = nullptr;
};

// ---------------------------------------------------------------------------------------------------------
// What a backend provides. Each backend is a class implementing Backend; the program's main (or a test
// program's main) installs one object of it, and the toolkit calls through the one installed.
class Backend {
public:
    Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    virtual ~Backend() = default;

    // The dialog has been initialised and did not end there: let the user work in it until IsEnded().
    virtual void RunModalLoop(CDialog& dialog) = 0;
    // A modal run ended (also one that ended during its initialisation).
    virtual void ModalClosed(CDialog& dialog, int result) = 0;
    // A property page got its window (its initialisation ran).
    virtual void PageCreated(CPropertyPage& page) = 0;
    virtual int ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption,
                               MessageIcon icon) = 0;
    virtual std::optional<std::string> ShowFileDialog(const CWnd* owner,
                                                      const FileDialogRequest& request) = 0;
};

// Thrown when the toolkit needs its backend and none is installed.
class NoBackend : public std::logic_error {
public:
    NoBackend();
};

// Installs backend as the one the toolkit calls (it must outlive its use); null removes it.
void SetBackend(Backend* backend);
// The installed backend; throws NoBackend when there is none.
Backend& CurrentBackend();

// Installs a backend for its own lifetime and puts back the one installed before it.
class BackendScope {
public:
    explicit BackendScope(Backend& backend);
    BackendScope(const BackendScope&) = delete;
    BackendScope& operator=(const BackendScope&) = delete;
    ~BackendScope();

private:
    Backend* previous_;
};

} // namespace tk
