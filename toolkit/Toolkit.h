// Our small dialog toolkit: dialogs built from numbered templates, controls addressed by number, a command table
// per class, two-way data exchange, a tabbed property sheet whose pages get their windows when first shown,
// menus with check marks, modal message boxes and file dialogs.
//
// The toolkit keeps the whole state of every window (controls, texts, checks, lists, focus, menus) itself.
// A backend (toolkit/scripted, toolkit/qt, toolkit/win32) only shows that state and feeds the user's actions
// back through the "user actions" of CWnd; the functions in namespace tk::backend are what a backend provides.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resources/Resources.h"

namespace tk {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int SC_CLOSE = 0xF060;

class CWnd;
class CDialog;
class CPropertyPage;
class CPropertySheet;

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
    bool open = true;              // open-file dialog, else save-file dialog
    std::string filter;            // "Description|*.ext||"
    std::string defaultExtension;  // "bqc"
    std::string initialName;       // the file name offered
    std::uint32_t flags = 0;
};

// Runs a modal file dialog; the chosen full path, or nothing when the user cancels.
std::optional<std::string> FileDialog(const CWnd* owner, const FileDialogRequest& request);

// ---------------------------------------------------------------------------------------------------------
// Menus

class CMenu {
public:
    CMenu() = default;
    explicit CMenu(const res::MenuTemplate& menu);

    // The popup at index (0 is "&Settings" of the main menu); null when there is none.
    CMenu* GetSubMenu(int index);
    // Sets or removes the check mark of the item with this command number anywhere in the menu.
    void CheckMenuItem(int id, bool checked);
    void EnableMenuItem(int id, bool enabled);
    // Appends to this menu (the system menu): a separator, or an item with a command number.
    void AppendSeparator();
    void AppendItem(int id, const std::string& text);

    const res::MenuItem* FindItem(int id) const;
    const std::vector<res::MenuItem>& Items() const { return items_; }
    std::vector<res::MenuItem>& Items() { return items_; }

private:
    std::vector<res::MenuItem> items_;
    std::vector<std::unique_ptr<CMenu>> popups_;  // views of the popups, made on demand
};

// ---------------------------------------------------------------------------------------------------------
// Controls

struct Control {
    const res::ControlTemplate* tmpl = nullptr;
    int id = res::kIdStatic;
    res::ControlKind kind = res::ControlKind::Static;
    bool enabled = true;
    int checked = 0;                // check boxes: 0 or 1
    std::string text;               // the label, or the text of an edit field or of a combo box's edit field
    std::vector<std::string> list;  // combo boxes: the list entries in list order
    int curSel = -1;                // combo boxes: the selected entry, -1 for none
    int limitText = 0;              // edit fields: the length limit (0 none)
    bool digitsOnly = false;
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

// Data exchange between a control and a member, in the direction of dx.
void DDX_Check(CDataExchange& dx, int id, int& value);
void DDX_Text(CDataExchange& dx, int id, std::string& value);
void DDX_CBString(CDataExchange& dx, int id, std::string& value);  // a combo box's edit text

// A handle on one control of a window, as the program's members bind them.
class CControlRef {
public:
    CControlRef() = default;
    void Bind(CWnd& window, int id) { window_ = &window, id_ = id; }
    bool IsBound() const { return window_ != nullptr; }
    int Id() const { return id_; }
    CWnd* Window() const { return window_; }

protected:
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
    int AddString(const std::string& text);  // the index of the new entry (in sorted order for sorted boxes)
    int GetCount() const;
    int SetCurSel(int index);                // selects, and puts the entry's text into the edit field
    int GetCurSel() const;
    std::string GetLBText(int index) const;
    std::string GetWindowText() const;       // the edit field's text
    void SetWindowText(const std::string& text);
};

void DDX_Control(CDataExchange& dx, int id, CControlRef& control);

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

    int TemplateId() const { return templateId_; }
    const res::DialogTemplate& Template() const;
    bool HasWindow() const { return created_; }  // the window exists (GetSafeHwnd() != nullptr)

    std::string GetWindowText() const { return caption_; }
    void SetWindowText(const std::string& text) { caption_ = text; }

    // Controls by number; these address this window's own controls only.
    Control* FindControl(int id);
    const Control* FindControl(int id) const;
    const std::vector<Control>& Controls() const { return controls_; }
    void EnableControl(int id, bool enable);
    bool IsControlEnabled(int id) const;
    void CheckDlgButton(int id, int checked);
    int IsDlgButtonChecked(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    // Moves the keyboard focus to the control (GotoDlgCtrl); 0 is no control.
    void GotoDlgCtrl(int id);
    int FocusedControl() const;

    bool UpdateData(bool saveAndValidate = true);
    virtual void DoDataExchange(CDataExchange& dx);

    // Handles a command (a menu item, a button, a check box, IDOK, IDCANCEL); true when handled.
    virtual bool OnCommand(int id);
    virtual void OnSysCommand(int id);

    CMenu* GetMenu() { return menu_.get(); }
    CMenu* GetSystemMenu(bool revert);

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
    void UserEnter();   // the default push button, or IDOK
    void UserEscape();  // IDCANCEL
    // The window that owns the control id as the user sees it (this window or the page on top), or null.
    CWnd* ControlOwner(int id);

    CPropertySheet* Sheet() { return sheet_; }
    CWnd* Parent() const { return parent_; }

protected:
    explicit CWnd(int templateId, CWnd* parent = nullptr);

    // Makes the window: controls from the template, the menu, the caption.
    void CreateWindowFromTemplate();
    void DestroyWindow();

private:
    friend class CPropertySheet;
    int templateId_;
    CWnd* parent_;
    bool created_ = false;
    std::string caption_;
    std::vector<Control> controls_;
    int focus_ = 0;
    std::unique_ptr<CMenu> menu_;
    std::unique_ptr<CMenu> systemMenu_;
    int bigIcon_ = 0, smallIcon_ = 0;
    CPropertySheet* sheet_ = nullptr;
};

class CDialog : public CWnd {
public:
    explicit CDialog(int templateId, CWnd* parent = nullptr) : CWnd(templateId, parent) {}

    // Creates the window, runs OnInitDialog and, unless the dialog ended there, lets the user work in it
    // until it ends; returns the result given to EndDialog.
    int DoModal();
    void EndDialog(int result);
    bool IsEnded() const { return ended_; }
    int Result() const { return result_; }

    // Base behaviour: the data exchange into the controls (UpdateData(false)); returns true.
    virtual bool OnInitDialog();
    virtual void OnOK();      // UpdateData(true), then EndDialog(IDOK)
    virtual void OnCancel();  // EndDialog(IDCANCEL)

    bool OnCommand(int id) override;  // IDOK -> OnOK, IDCANCEL -> OnCancel

private:
    bool ended_ = false;
    int result_ = 0;
};

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(int templateId) : CDialog(templateId) {}
    // A page's IDOK / IDCANCEL are notifications of its sheet; the base does nothing with them.
    bool OnCommand(int id) override;

private:
    friend class CPropertySheet;
    void CreatePageWindow(CWnd& sheetOwner);  // the window, then OnInitDialog
};

class CPropertySheet {
public:
    CPropertySheet() = default;
    CPropertySheet(const CPropertySheet&) = delete;
    CPropertySheet& operator=(const CPropertySheet&) = delete;

    void AddPage(CPropertyPage& page);
    // Creates the sheet as a child of owner at (x, y) pixels of its client area; the first page gets its window.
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
// What a backend provides (linked in: toolkit/scripted, toolkit/qt, toolkit/win32).
namespace backend {

// The dialog has been initialised and did not end there: let the user work in it until IsEnded().
void RunModalLoop(CDialog& dialog);
// A modal run ended (also one that ended during its initialisation).
void ModalClosed(CDialog& dialog, int result);
// A property page got its window (its initialisation ran).
void PageCreated(CPropertyPage& page);
int ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption, MessageIcon icon);
std::optional<std::string> ShowFileDialog(const CWnd* owner, const FileDialogRequest& request);

}  // namespace backend

}  // namespace tk
