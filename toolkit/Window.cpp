// Windows, dialogs, the property sheet and the user actions the backends feed in.
#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "core/Excerpt.h"
#include "toolkit/Toolkit.h"

namespace tk {
namespace {

using res::ControlKind;

// The dialogs whose modal runs are under way, outermost first.
std::vector<CDialog*>& ModalRuns() {
    // A function-local static is built on the first call, so the list exists however early a
    // dialog is run.
    static std::vector<CDialog*> runs;
    return runs;
}

// Erases by address and does nothing when the dialog is not listed. DoModal relies on that: on its
// normal path it calls this itself, and the destructor of its Run calls it again.
void EndRun(CDialog* dialog) {
    auto& runs = ModalRuns();
    runs.erase(std::remove(runs.begin(), runs.end(), dialog), runs.end());
}

// Looks at the kind only. Whether the control is enabled is left to the callers, because TabOrder
// needs the disabled ones too.
bool TakesKeyboardFocus(ControlKind kind) {
    switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::Edit:
    case ControlKind::ComboBox:
        return true;
    default:
        return false;
    }
}

// The kinds whose click sends the control's number as a command. UserClick and the Space key both
// decide by this.
bool IsButton(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton ||
           kind == ControlKind::CheckBox;
}

// One empty template per unknown number, so that a window always has a template to read.
std::unique_ptr<res::DialogTemplate> MissingTemplate(int id) {
    // Only the number is filled in, so such a window has no controls. The window owns the result
    // through missingTemplate_, which keeps template_ valid for as long as the window lives.
    auto tmpl = std::make_unique<res::DialogTemplate>();
    tmpl->id = id;
    return tmpl;
}

} // namespace

// Works byte by byte, so multi-byte characters pass through unchanged, as does any control
// character other than tab and newline. The four characters a\b" come out as "a\\b\"" with the
// outer quotes.
std::string Quote(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
        case '\t':
            quoted += "\\t";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\\':
        case '"':
            quoted += '\\';
            quoted += c;
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

namespace {
// Not owned: SetBackend and BackendScope store the caller's address here and nothing in the
// toolkit deletes it.
Backend* installedBackend = nullptr;
} // namespace

NoBackend::NoBackend() : std::logic_error("no toolkit backend is installed") {}

void SetBackend(Backend* backend) {
    installedBackend = backend;
}

Backend& CurrentBackend() {
    if (installedBackend == nullptr)
        throw NoBackend();
    return *installedBackend;
}

// The initialiser saves the old pointer before the body replaces it. Nested scopes have to end in
// the reverse of the order they began in, or the wrong backend is put back.
BackendScope::BackendScope(Backend& backend) : previous_(installedBackend) {
    installedBackend = &backend;
}

BackendScope::~BackendScope() {
    installedBackend = previous_;
}

CDialog* TopmostDialog() {
    return ModalRuns().empty() ? nullptr : ModalRuns().back();
}

int MessageBox(const CWnd* owner, const std::string& text, const std::string& caption, MessageIcon icon) {
    return CurrentBackend().ShowMessageBox(owner, text, caption, icon);
}

std::optional<std::string> FileDialog(const CWnd* owner, const FileDialogRequest& request) {
    return CurrentBackend().ShowFileDialog(owner, request);
}

// ---------------------------------------------------------------------------------------------------------
// CWnd

CWnd::CWnd(int templateId, CWnd* parent)
    : missingTemplate_(res::FindDialog(templateId) ? nullptr : MissingTemplate(templateId)),
      template_(missingTemplate_ ? missingTemplate_.get() : res::FindDialog(templateId)), parent_(parent),
      caption_(template_->caption) {}

// Keeps the address of tmpl, not a copy, and each Control later points into it as well, so the
// template has to outlive the window.
CWnd::CWnd(const res::DialogTemplate& tmpl, CWnd* parent)
    : template_(&tmpl), parent_(parent), caption_(tmpl.caption) {}

// Derived members are already gone here. A sheet that is a member of the derived dialog has
// cleared sheet_ in its own destructor by now, so DestroyWindow does not reach for it.
CWnd::~CWnd() {
    if (created_)
        DestroyWindow();
}

// Rebuilds everything from the template, so a dialog object run a second time starts with fresh
// controls, menus and caption. Values meant to survive between runs belong in the program's
// members and come back through the data exchange.
void CWnd::CreateWindowFromTemplate() {
    controls_.clear();
    for (const auto& tmpl : template_->controls) {
        Control control;
        control.tmpl = &tmpl;
        control.id = tmpl.id;
        control.kind = tmpl.kind;
        control.enabled = !tmpl.disabled;
        control.text = tmpl.text;
        control.limitText = tmpl.limitText;
        control.digitsOnly = tmpl.digitsOnly;
        controls_.push_back(std::move(control));
    }
    created_ = true;
    minimized_ = false;
    caption_ = template_->caption;
    // The list a combo box's resource fills in, added as the program would add it.
    for (auto& control : controls_) {
        // A second loop, because CComboBox finds its control by number through the window, which
        // works only once the control is in controls_. Going through AddString also puts the
        // entries of a sorted box in order.
        if (control.kind == ControlKind::ComboBox) {
            CComboBox combo;
            combo.Bind(*this, control.id);
            for (const auto& entry : control.tmpl->listItems)
                combo.AddString(entry);
        }
    }
    const res::MenuTemplate* menu = template_->menuId ? res::FindMenu(template_->menuId) : nullptr;
    menu_ = menu ? std::make_unique<CMenu>(menu->popups) : nullptr;
    systemMenu_ = template_->systemMenu ? std::make_unique<CMenu>() : nullptr;
    // For a page this drops the focus only if the page itself holds it; a focused control of the
    // sheet's owner keeps it.
    GotoDlgCtrl(0);
}

// The sheet goes first: its pages' windows are destroyed while this window, which keeps their
// focus, is still whole. Clearing controls_ invalidates every Control pointer handed out by
// FindControl.
void CWnd::DestroyWindow() {
    if (sheet_)
        sheet_->Detach();
    CWnd& holder = FocusHolder();
    // A page gives up the focus only when it is its own. A window that is its own holder clears it
    // whoever has it.
    if (holder.focusWnd_ == this || &holder == this) {
        holder.focusWnd_ = nullptr;
        holder.focusId_ = 0;
    }
    controls_.clear();
    menu_.reset();
    systemMenu_.reset();
    created_ = false;
}

// Labels can share kIdStatic, so that number addresses nothing. With duplicate numbers the first
// in template order wins. The pointer holds until the window is rebuilt or destroyed.
Control* CWnd::FindControl(int id) {
    if (id == res::kIdStatic)
        return nullptr;
    for (auto& control : controls_) {
        if (control.id == id)
            return &control;
    }
    return nullptr;
}

const Control* CWnd::FindControl(int id) const {
    return const_cast<CWnd*>(this)->FindControl(id);
}

void CWnd::EnableControl(int id, bool enable) {
    Control* control = FindControl(id);
    if (!control)
        return;
    // Has to come before the focus moves: MoveFocusOn may come full circle to this control and
    // must then find it disabled.
    control->enabled = enable;
    // A disabled control cannot keep the focus: it goes on to the next control in tab order that takes it,
    // as the dialog manager moves it, so that the keyboard goes on working.
    if (!enable && FocusedControl() == id)
        FocusHolder().MoveFocusOn(this, id, true);
}

bool CWnd::IsControlEnabled(int id) const {
    const Control* control = FindControl(id);
    return control && control->enabled;
}

// Sets the state without sending a command, unlike a user's click, so handlers do not run.
// Controls that are not check boxes are left alone.
void CWnd::CheckDlgButton(int id, int checked) {
    Control* control = FindControl(id);
    if (control && control->kind == ControlKind::CheckBox)
        control->checked = checked != 0 ? 1 : 0;
}

int CWnd::IsDlgButtonChecked(int id) const {
    const Control* control = FindControl(id);
    return control ? control->checked : 0;
}

// The length limit and the digits-only rule are not applied here; they restrict what UserType
// enters.
void CWnd::SetDlgItemText(int id, const std::string& text) {
    if (Control* control = FindControl(id))
        control->text = text;
}

std::string CWnd::GetDlgItemText(int id) const {
    const Control* control = FindControl(id);
    return control ? control->text : std::string();
}

// A page stores its focus in the window that holds its sheet, which is how the two together have
// one focused control at most. Until CreatePageWindow sets the parent, a page is its own holder.
CWnd& CWnd::FocusHolder() {
    return isPage_ && parent_ ? *parent_ : *this;
}
const CWnd& CWnd::FocusHolder() const {
    return const_cast<CWnd*>(this)->FocusHolder();
}

void CWnd::GotoDlgCtrl(int id) {
    CWnd& holder = FocusHolder();
    if (id == 0) {
        if (holder.focusWnd_ == this || &holder == this) {
            holder.focusWnd_ = nullptr;
            holder.focusId_ = 0;
        }
        return;
    }
    // An unknown number leaves the focus where it was. Whether the control is enabled is not
    // checked here; Reach and MoveFocusOn check that before they call.
    if (!FindControl(id))
        return;
    holder.focusWnd_ = this;
    holder.focusId_ = id;
}

void CWnd::SetFocus() {
    if (FocusedControl() != 0)
        return;
    GotoDlgCtrl(FirstTabStop());
}

int CWnd::FocusedControl() const {
    const CWnd& holder = FocusHolder();
    return holder.focusWnd_ == this ? holder.focusId_ : 0;
}

// Reads this window's own focusWnd_, which is right for the sheet's owner because pages record
// their focus there.
bool CWnd::TabsHaveFocus() const {
    return sheet_ && !focusWnd_;
}

// Searches this window's controls only, not those of a page. In a dialog with a sheet, 0 therefore
// leaves the focus on the tabs.
int CWnd::FirstTabStop() const {
    for (const auto& control : controls_) {
        if (control.id != res::kIdStatic && control.enabled && TakesKeyboardFocus(control.kind))
            return control.id;
    }
    return 0;
}

// The virtual DoDataExchange does the copying in the direction dx carries. The result is true
// whatever happened there, so it reports no validation failure.
bool CWnd::UpdateData(bool saveAndValidate) {
    CDataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return true;
}

void CWnd::DoDataExchange(CDataExchange&) {}

bool CWnd::OnCommand(int) {
    return false;
}

void CWnd::OnSysCommand(int id) {
    // The low four bits of a system command are reserved for the system's own use, so they are
    // masked off: 0xF063 is handled as 0xF060, SC_CLOSE.
    switch (id & 0xFFF0) {
    case SC_CLOSE:
        // Closing goes through the virtual OnCommand, so a class that overrides it or OnCancel
        // treats the close box and Escape alike.
        OnCommand(IDCANCEL);
        break;
    case SC_MINIMIZE:
        minimized_ = true;
        break;
    case SC_RESTORE:
        minimized_ = false;
        break;
    default:
        break;
    }
}

CMenu* CWnd::GetSystemMenu(bool revert) {
    if (!systemMenu_)
        return nullptr;
    if (revert) {
        systemMenu_->RemoveAll();
        return nullptr;
    }
    return systemMenu_.get();
}

void CWnd::SetIcon(int iconId, bool bigIcon) {
    (bigIcon ? bigIcon_ : smallIcon_) = iconId;
}

// The window's own control comes first when the page on top has one with the same number. Pages
// behind it are not searched even if they have windows, since the user cannot see them.
CWnd* CWnd::ControlOwner(int id) {
    if (FindControl(id))
        return this;
    if (sheet_) {
        CPropertyPage* page = sheet_->GetActivePage();
        if (page && page->HasWindow() && page->FindControl(id))
            return page;
    }
    return nullptr;
}

namespace {

// The control id as the user reaches it from window, or why the user cannot act on it: there is none, it is
// not of a kind the action takes (kindName says which), or it is disabled.
struct Reached {
    // Either control is set and refusal is empty, or control is null and refusal says why; the
    // user actions test control alone.
    CWnd* owner = nullptr;
    Control* control = nullptr;
    std::string refusal{};
};

// Checks existence, then kind, then the enabled state, and reports the first that fails: typing
// into a disabled button is refused for its kind. kindName completes the sentence "control 7 is
// not a combo box".
Reached Reach(CWnd& window, int id, bool (*takes)(ControlKind), const char* kindName) {
    CWnd* owner = window.ControlOwner(id);
    if (!owner)
        return {.refusal = "no control " + std::to_string(id)};
    Control* control = owner->FindControl(id);
    if (!takes(control->kind))
        return {.refusal = "control " + std::to_string(id) + " is not " + kindName};
    if (!control->enabled)
        return {.refusal = "control " + std::to_string(id) + " is disabled"};
    return {.owner = owner, .control = control};
}

bool AnyKind(ControlKind) {
    return true;
}
bool TakesText(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::ComboBox;
}
bool IsCombo(ControlKind kind) {
    return kind == ControlKind::ComboBox;
}

} // namespace

std::string CWnd::UserClick(int id) {
    const Reached target = Reach(*this, id, AnyKind, "");
    if (!target.control)
        return target.refusal;
    Control& control = *target.control;
    target.owner->GotoDlgCtrl(id);
    // The mark changes before the command is sent, so a handler that reads the controls sees the
    // new state.
    if (control.kind == ControlKind::CheckBox)
        control.checked = control.checked ? 0 : 1;
    if (IsButton(control.kind))
        target.owner->OnCommand(id); // the control may be gone afterwards
    return {};
}

// Replaces the whole text instead of adding to it. With digitsOnly and a limit of 3, "1a234" gives
// "123": the letter is skipped before the limit is tested and so does not count. The limit counts
// bytes.
std::string CWnd::UserType(int id, const std::string& text) {
    const Reached target = Reach(*this, id, TakesText, "an edit field or a combo box");
    if (!target.control)
        return target.refusal;
    Control& control = *target.control;
    target.owner->GotoDlgCtrl(id);
    std::string typed;
    for (char c : text) {
        if (control.digitsOnly && !std::isdigit(static_cast<unsigned char>(c)))
            continue;
        if (control.limitText > 0 && static_cast<int>(typed.size()) >= control.limitText)
            break;
        typed += c;
    }
    control.text = typed;
    // Typed text is not a choice from the list, so the selection goes even when the text equals an
    // entry.
    if (control.kind == ControlKind::ComboBox)
        control.curSel = -1;
    return {};
}

// The entry must match exactly, letter case included, and the first of equal entries is taken. An
// unknown entry is refused before the focus moves, so a failed choice changes nothing.
std::string CWnd::UserSelect(int id, const std::string& entry) {
    const Reached target = Reach(*this, id, IsCombo, "a combo box");
    if (!target.control)
        return target.refusal;
    Control& control = *target.control;
    const auto found = std::find(control.list.begin(), control.list.end(), entry);
    if (found == control.list.end())
        return "combo box " + std::to_string(id) + " has no entry " + Quote(core::Excerpt(entry));
    target.owner->GotoDlgCtrl(id);
    control.curSel = static_cast<int>(found - control.list.begin());
    control.text = entry;
    return {};
}

std::string CWnd::UserMenu(int id) {
    if (!menu_)
        return "window " + std::to_string(TemplateId()) + " has no menu";
    const CMenu::Item* item = menu_->FindItem(id);
    if (!item)
        return "no menu item " + std::to_string(id);
    if (item->disabled)
        return "menu item " + std::to_string(id) + " is disabled";
    // The handler's answer is not passed on: an enabled item counts as done even when no class
    // handles its number.
    OnCommand(id);
    return {};
}

std::string CWnd::UserSysCommand(int id) {
    if (!systemMenu_)
        return "window " + std::to_string(TemplateId()) + " has no system menu";
    bool available = false;
    // Minimise and restore exclude each other through minimized_, as the system menu offers them.
    // Any other number has to be an item the program appended.
    switch (id) {
    case SC_MOVE:
    case SC_CLOSE:
        available = true;
        break;
    case SC_MINIMIZE:
        available = template_->minimizeBox && !minimized_;
        break;
    case SC_RESTORE:
        available = minimized_;
        break;
    default:
        if (const CMenu::Item* item = systemMenu_->FindItem(id)) {
            if (item->disabled)
                return "system menu item " + std::to_string(id) + " is disabled";
            available = true;
        }
        break;
    }
    if (!available)
        return "no system menu item " + std::to_string(id);
    OnSysCommand(id);
    return {};
}

std::string CWnd::UserSelectTab(const std::string& caption) {
    if (!sheet_)
        return "window " + std::to_string(TemplateId()) + " has no tabs";
    for (int i = 0; i < sheet_->GetPageCount(); ++i) {
        // Works for a page not yet shown as well, because the constructor already takes the
        // caption from the template. When captions are equal, the first page wins.
        if (sheet_->GetPage(i)->GetWindowText() == caption) {
            GotoDlgCtrl(0); // the tab itself takes the focus from the window and its pages
            // Comes after the focus is cleared, so a page initialised now may put the focus on one
            // of its own controls and keep it.
            sheet_->SetActivePage(i);
            return {};
        }
    }
    return "no tab " + Quote(core::Excerpt(caption));
}

std::string CWnd::UserDropDown(int id) {
    const Reached target = Reach(*this, id, IsCombo, "a combo box");
    if (!target.control)
        return target.refusal;
    Control& control = *target.control;
    target.owner->GotoDlgCtrl(id);
    // An empty prefix begins every entry, so without this return an empty box would pick up the
    // first entry just by being opened.
    if (control.text.empty())
        return {};
    const int entry = FindEntryBeginning(control, control.text);
    if (entry >= 0) {
        control.curSel = entry;
        control.text = control.list[static_cast<std::size_t>(entry)];
    }
    return {};
}

std::string CWnd::UserClickSurface() {
    OnLButtonUp();
    return {};
}

// Disabled controls stay in the list so that MoveFocusOn can find the place of one that was
// disabled a moment ago and go on from there.
std::vector<std::pair<CWnd*, int>> CWnd::TabOrder() {
    std::vector<std::pair<CWnd*, int>> order;
    const auto add = [&order](CWnd& window) {
        for (const Control& control : window.controls_) {
            if (control.id != res::kIdStatic && TakesKeyboardFocus(control.kind))
                order.emplace_back(&window, control.id);
        }
    };
    add(*this);
    CPropertyPage* page = sheet_ ? sheet_->GetActivePage() : nullptr;
    if (page && page->HasWindow())
        add(*page);
    if (sheet_)
        order.emplace_back(nullptr, 0);
    return order;
}

void CWnd::MoveFocusOn(CWnd* window, int id, bool forward) {
    const std::vector<std::pair<CWnd*, int>> order = TabOrder();
    // Zero when there is neither a focusable control nor a sheet. The loop below then does not
    // run, and the wrapped start value is never used.
    const std::size_t count = order.size();
    const auto at = std::find(order.begin(), order.end(), std::pair<CWnd*, int>(window, id));
    // From nowhere, forward begins at the first and back at the last.
    std::size_t here = at != order.end() ? static_cast<std::size_t>(at - order.begin())
                       : forward         ? count - 1
                                         : 0;
    // Of three stops, Tab from nowhere starts at 2 and goes to (2+1)%3 = 0; Shift+Tab from 0 goes
    // to (0+3-1)%3 = 2. Adding count keeps the unsigned value from going below zero. The last step
    // is the starting control itself, so a sole enabled control keeps the focus.
    for (std::size_t step = 0; step < count; ++step) {
        here = forward ? (here + 1) % count : (here + count - 1) % count;
        const auto [next, nextId] = order[here];
        if (!next) {
            GotoDlgCtrl(0); // the tabs
            return;
        }
        if (next->IsControlEnabled(nextId)) {
            next->GotoDlgCtrl(nextId);
            return;
        }
    }
    GotoDlgCtrl(0);
}

std::string CWnd::UserKey(Key key) {
    // Read directly instead of through FocusHolder, so the keys are to be sent to the dialog, not
    // to its page.
    CWnd* focusWnd = focusWnd_;
    const int focusId = focusWnd ? focusId_ : 0;
    switch (key) {
    case Key::Space:
        if (focusWnd && focusId != 0) {
            const Control* control = focusWnd->FindControl(focusId);
            if (control && (control->kind == ControlKind::Edit || control->kind == ControlKind::ComboBox))
                return kSpaceInText;
            // Goes to the window that owns the control, so a button on a page runs the page's
            // handler.
            if (control && control->enabled && IsButton(control->kind))
                return focusWnd->UserClick(focusId);
        }
        return {};
    case Key::Tab:
    case Key::ShiftTab:
        if (TabsHaveFocus())
            MoveFocusOn(nullptr, 0, key == Key::Tab); // the tabs' own place in the order
        else
            MoveFocusOn(focusWnd, focusId, key == Key::Tab); // with no focus at all, from the start
        return {};
    case Key::Left:
    case Key::Right: {
        if (!TabsHaveFocus())
            return kArrowsOffTheTabs;
        const int step = key == Key::Left ? -1 : 1;
        const int index = sheet_->GetActiveIndex() + step;
        // With two pages and the second on top, Right gives index 2, which equals the count, and
        // nothing happens. A sheet without pages ends here too.
        if (index < 0 || index >= sheet_->GetPageCount())
            return {}; // the first or last tab is shown already
        return UserSelectTab(sheet_->GetPage(index)->GetWindowText());
    }
    }
    return {};
}

// Looks at this window's controls only, so a default button on a page is not used. The command is
// sent directly instead of through UserClick, which leaves the focus where it is.
void CWnd::UserEnter() {
    for (const auto& control : controls_) {
        if (control.kind == ControlKind::DefPushButton) {
            if (control.enabled)
                OnCommand(control.id);
            return;
        }
    }
    OnCommand(IDOK);
}

void CWnd::UserEscape() {
    OnCommand(IDCANCEL);
}

void CWnd::UserClose() {
    OnSysCommand(SC_CLOSE);
}

// ---------------------------------------------------------------------------------------------------------
// CDialog

int CDialog::DoModal() {
    // Takes the run off the list and the window away also when the run is left by an exception.
    struct Run {
        CDialog& dialog;
        explicit Run(CDialog& d) : dialog(d) { ModalRuns().push_back(&d); }
        ~Run() {
            EndRun(&dialog);
            if (dialog.HasWindow())
                dialog.DestroyWindow();
        }
    };

    // The controls have to exist before OnInitDialog fills them. The flags are reset before it as
    // well, so an EndDialog called during initialisation counts and skips the modal loop.
    CreateWindowFromTemplate();
    ended_ = false;
    result_ = 0;
    {
        Run run(*this);
        const bool systemFocus = OnInitDialog();
        if (!ended_) {
            // False from OnInitDialog means that it has placed the focus itself, and this must not
            // override it.
            if (systemFocus)
                GotoDlgCtrl(FirstTabStop());
            CurrentBackend().RunModalLoop(*this);
        }
        // Off the list before the backend is told, so TopmostDialog() already gives the outer
        // dialog. The window lasts until run goes out of scope, so ModalClosed can still read its
        // controls.
        EndRun(this);
        CurrentBackend().ModalClosed(*this, result_);
    }
    return result_;
}

// Only records the end. The window stays until DoModal leaves its block, so a handler may go on
// using the controls after this call; a second call replaces the result.
void CDialog::EndDialog(int result) {
    ended_ = true;
    result_ = result;
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::OnOK() {
    UpdateData(true);
    EndDialog(IDOK);
}

// No data exchange takes place, so the members keep the values they had before the user's changes.
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

bool CDialog::OnCommand(int id) {
    switch (id) {
    case IDOK:
        OnOK();
        return true;
    case IDCANCEL:
        OnCancel();
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// CPropertyPage and CPropertySheet

bool CPropertyPage::OnCommand(int id) {
    // Claims both numbers without acting. The CDialog version would call OnOK or OnCancel and mark
    // the page itself as ended.
    return id == IDOK || id == IDCANCEL;
}

void CPropertyPage::CreatePageWindow(CWnd& sheetOwner) {
    // Must come first: creating the window ends by clearing the focus, and that needs the parent
    // to find the focus holder.
    SetParent(&sheetOwner);
    CreateWindowFromTemplate();
    // The result is not used, so showing a page does not by itself move the focus into it.
    OnInitDialog();
    CurrentBackend().PageCreated(*this);
}

// Unhooks the sheet from its owner so that the owner's later DestroyWindow does not call into it.
// The pages are not owned and are left as they are.
CPropertySheet::~CPropertySheet() {
    if (owner_ && owner_->sheet_ == this)
        owner_->sheet_ = nullptr;
}

// Stores the address, so the page must outlive its use by the sheet. Pages added before Create let
// it show the first one at once.
void CPropertySheet::AddPage(CPropertyPage& page) {
    pages_.push_back(&page);
}

void CPropertySheet::Create(CWnd& owner, int x, int y) {
    owner_ = &owner;
    owner.sheet_ = this;
    x_ = x;
    y_ = y;
    // Both links are in place by now; SetActivePage needs owner_ to create the page's window.
    if (!pages_.empty())
        SetActivePage(0);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount())
        return nullptr;
    return pages_[static_cast<std::size_t>(index)];
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(active_);
}

bool CPropertySheet::SetActivePage(int index) {
    CPropertyPage* page = GetPage(index);
    if (!page)
        return false;
    // Set before the window is created, so that during the page's OnInitDialog the sheet already
    // reports it as the active page.
    active_ = index;
    if (owner_ && !page->HasWindow())
        page->CreatePageWindow(*owner_);
    return true;
}

// The pages stay in pages_ without windows, so a later Create can use the same sheet again and
// each page is initialised anew when first shown.
void CPropertySheet::Detach() {
    for (CPropertyPage* page : pages_) {
        if (page->HasWindow())
            page->DestroyWindow();
    }
    if (owner_)
        owner_->sheet_ = nullptr;
    owner_ = nullptr;
    active_ = -1;
}

} // namespace tk
