// The toolkit's window model, driven as a user would drive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "resources/Resources.h"
#include "tests/fake_toolkit/FakeToolkit.h"
#include "toolkit/Toolkit.h"

namespace {

using res::ControlKind;
using res::ControlTemplate;
using res::DialogTemplate;

// A dialog that records the commands it gets and hands them to a table.
class CRecordingDlg : public tk::CDialog {
public:
    explicit CRecordingDlg(int templateId) : tk::CDialog(templateId) {}
    explicit CRecordingDlg(const DialogTemplate& tmpl) : tk::CDialog(tmpl, nullptr) {}

    bool OnCommand(int id) override {
        // Recorded before the base class acts, so a command that ends the dialog is kept as well.
        // That includes the IDCANCEL that arrives when the fake backend runs out of actions.
        commands.push_back(id);
        return tk::CDialog::OnCommand(id);
    }
    void OnSysCommand(int id) override {
        // Only commands that reach the dialog are seen here; a refused UserSysCommand leaves no
        // entry.
        sysCommands.push_back(id);
        tk::CDialog::OnSysCommand(id);
    }

    std::vector<int> commands;
    std::vector<int> sysCommands;
};

// Runs the dialog modally with the given user actions; the fake backend cancels it when they are used up.
int RunWith(tk::CDialog& dialog, std::vector<std::function<void(tk::CDialog&)>> actions) {
    // The fake backend is one object shared by the tests, so it is reset before this run's actions
    // are queued, not after.
    fake::Toolkit().Reset();
    for (auto& action : actions)
        fake::Toolkit().modalActions.push_back(std::move(action));
    // Returns the value the dialog ended with: IDCANCEL after the fake's cancelling, or whatever
    // an action caused before that.
    return dialog.DoModal();
}

TEST(ToolkitWindow, ControlsComeFromTheTemplateWithTheirStates) {
    CRecordingDlg dialog(res::kIdTraceOptionsDialog);
    // The checks run as a modal action because the window exists only during DoModal, as the last
    // line of this test confirms. An ASSERT in the lambda leaves just the lambda; the test goes on
    // after RunWith.
    RunWith(dialog, {[](tk::CDialog& d) {
                EXPECT_EQ(d.GetWindowText(), "Trace Logging Options ...");
                const tk::Control* save = d.FindControl(res::kIdOptSave);
                // Asserted, not expected, because the pointer is dereferenced next.
                ASSERT_NE(save, nullptr);
                EXPECT_EQ(save->kind, ControlKind::DefPushButton);
                EXPECT_EQ(save->text, "Save");
                EXPECT_TRUE(d.IsControlEnabled(res::kIdOptLogFiles));
                EXPECT_FALSE(d.IsControlEnabled(res::kIdOptSequentialSize));
                EXPECT_FALSE(d.IsControlEnabled(res::kIdOptProcess));
                const tk::Control* level = d.FindControl(res::kIdOptLevel);
                ASSERT_NE(level, nullptr);
                EXPECT_EQ(level->list.front(), "TRACE_LEVEL_NONE");
                EXPECT_EQ(level->list.back(), "TRACE_LEVEL_VERBOSE");
                // The template fills the list but selects nothing; -1 means no selection.
                EXPECT_EQ(level->curSel, -1);
                // OnInitDialog returned true: the first control in tab order has the focus.
                EXPECT_EQ(d.FocusedControl(), res::kIdOptSave);
            }});
    EXPECT_FALSE(dialog.HasWindow());
}

TEST(ToolkitWindow, TypingDropsRefusedCharactersAndCutsAtTheLimit) {
    CRecordingDlg dialog(res::kIdTraceOptionsDialog);
    RunWith(dialog, {[](tk::CDialog& d) {
                // A disabled field refuses typing and keeps its text.
                EXPECT_NE(d.UserType(res::kIdOptSequentialSize, "12"), "");
                // UserType answers with an empty string on success and a reason on refusal, so the
                // non-empty result and the unchanged text belong together.
                EXPECT_EQ(d.GetDlgItemText(res::kIdOptSequentialSize), "");

                // Both number fields start disabled, so they must be enabled before typing can be
                // tested.
                d.EnableControl(res::kIdOptSequentialSize, true);
                d.EnableControl(res::kIdOptFlushInterval, true);
                // Refused characters are dropped before the limit is applied: "1a2-b34 5678"
                // becomes 12345678, and the limit of five leaves "12345". Dropping characters is
                // not an error, so the result is still empty.
                EXPECT_EQ(d.UserType(res::kIdOptSequentialSize, "1a2-b34 5678"), "");
                EXPECT_EQ(d.GetDlgItemText(res::kIdOptSequentialSize), "12345");
                EXPECT_EQ(d.FocusedControl(), res::kIdOptSequentialSize);
                EXPECT_EQ(d.UserType(res::kIdOptFlushInterval, "x"), "");
                EXPECT_EQ(d.GetDlgItemText(res::kIdOptFlushInterval), "");
                EXPECT_EQ(d.UserType(res::kIdOptFlushInterval, "654321"), "");
                // This field takes four characters, so "654321" is cut to "6543".
                EXPECT_EQ(d.GetDlgItemText(res::kIdOptFlushInterval), "6543");

                // A path with a colon, backslashes and a space goes in whole, so the digit filter
                // belongs to the number fields and not to edit fields in general.
                const std::string path = "C:\\Some Dir\\trace file.etl";
                EXPECT_EQ(d.UserType(res::kIdOptBaseName, path), "");
                EXPECT_EQ(d.GetDlgItemText(res::kIdOptBaseName), path);
                // The program itself may put any text into a field.
                d.SetDlgItemText(res::kIdOptSequentialSize, "x1234567");
                // Eight characters with a leading letter stay as they are: neither the digit
                // filter nor the limit of five applies to SetDlgItemText.
                EXPECT_EQ(d.GetDlgItemText(res::kIdOptSequentialSize), "x1234567");

                EXPECT_NE(d.UserType(res::kIdOptLogFiles, "1"), ""); // not an edit field
                EXPECT_NE(d.UserType(4711, "1"), "");
            }});
}

TEST(ToolkitCombo, SortedListInsertsAlphabeticallyIgnoringCase) {
    CRecordingDlg dialog(res::kIdWelcomeDialog);
    RunWith(dialog, {[](tk::CDialog& d) {
                tk::CComboBox combo;
                combo.Bind(d, res::kIdWelcomeCombo);
                EXPECT_EQ(combo.AddString("Torsey"), 0);
                // AddString returns the position at which the entry was inserted. "Quillmount
                // Kvel" sorts before "Torsey" and so takes 0 as well, moving "Torsey" to 1.
                EXPECT_EQ(combo.AddString("Quillmount Kvel"), 0);
                EXPECT_EQ(combo.SetCurSel(1), 1);
                EXPECT_EQ(combo.GetWindowText(), "Torsey");
                // By character code a small a comes after every capital letter; position 0 shows
                // that letter case is ignored.
                EXPECT_EQ(combo.AddString("all Listed Drivers"), 0);
                EXPECT_EQ(combo.GetCurSel(), 2); // the selected entry moved down with the insertion
                EXPECT_EQ(combo.AddString("Quillmount Orvalund / Solvane"), 2);
                EXPECT_EQ(combo.AddString("quillmount Kvel"), 2); // after the equal entry
                ASSERT_EQ(combo.GetCount(), 5);
                EXPECT_EQ(combo.GetLBText(0), "all Listed Drivers");
                EXPECT_EQ(combo.GetLBText(1), "Quillmount Kvel");
                EXPECT_EQ(combo.GetLBText(4), "Torsey");
                // An index just past the end gives an empty text instead of failing.
                EXPECT_EQ(combo.GetLBText(5), "");

                // An index out of range returns CB_ERR and also clears the earlier selection and
                // the text, as the next two checks show.
                EXPECT_EQ(combo.SetCurSel(7), tk::CComboBox::CB_ERR);
                EXPECT_EQ(combo.GetCurSel(), -1);
                EXPECT_EQ(combo.GetWindowText(), "");

                EXPECT_EQ(d.UserSelect(res::kIdWelcomeCombo, "Torsey"), "");
                EXPECT_EQ(combo.GetCurSel(), 4);
                EXPECT_EQ(combo.GetWindowText(), "Torsey");
                // Selecting needs the exact text of an entry; here, unlike in sorting, letter case
                // counts.
                EXPECT_NE(d.UserSelect(res::kIdWelcomeCombo, "torsey"), "");
                // The box can also be typed into, and a text that matches no entry is kept.
                EXPECT_EQ(d.UserType(res::kIdWelcomeCombo, "DEV_PANE"), "");
                EXPECT_EQ(combo.GetWindowText(), "DEV_PANE");
            }});
}

TEST(ToolkitCombo, ShowingAComboStringSelectsTheFirstEntryItBegins) {
    CRecordingDlg dialog(res::kIdGlobalLoggerOptionsDialog);
    RunWith(dialog, {[](tk::CDialog& d) {
                // The second argument gives the direction: false moves values from variables into
                // controls, true moves them from controls into variables.
                tk::CDataExchange show(d, false);
                std::string level = "trace_level_w";
                tk::DDX_CBString(show, res::kIdOptLevel, level);
                // NONE, CRITICAL and ERROR come first, so WARNING is entry 3. The match ignores
                // case and needs just the beginning, and the field then shows the entry's full
                // text.
                EXPECT_EQ(d.FindControl(res::kIdOptLevel)->curSel, 3);
                EXPECT_EQ(d.GetDlgItemText(res::kIdOptLevel), "TRACE_LEVEL_WARNING");

                // No entry begins with this text, so the field shows it unchanged instead of
                // losing the value.
                level = "LEVEL_5";
                tk::DDX_CBString(show, res::kIdOptLevel, level);
                EXPECT_EQ(d.GetDlgItemText(res::kIdOptLevel), "LEVEL_5");

                int flush = 7; // any non-zero state ticks the box
                tk::DDX_Check(show, res::kIdOptFlush, flush);
                EXPECT_EQ(d.IsDlgButtonChecked(res::kIdOptFlush), 1);
                tk::CDataExchange read(d, true);
                tk::DDX_Check(read, res::kIdOptFlush, flush);
                // The 7 does not survive the round trip: the control holds 1, and that is what is
                // read back.
                EXPECT_EQ(flush, 1);
            }});
}

// The list opened and closed again takes the first entry the field's text begins (letter case aside) into the
// field; a text no entry begins, and an empty one, stay as they are.
TEST(ToolkitCombo, DroppingTheListDownTakesTheFirstEntryTheTextBegins) {
    // "TRACE_LEVEL_" begins every entry of the list, so the first one, NONE, is taken. "LEVEL_5"
    // begins none, although it looks like part of a level name.
    const std::pair<std::string, std::string> cases[] = {
        {"trace_level_err", "TRACE_LEVEL_ERROR"},
        {"TRACE_LEVEL_", "TRACE_LEVEL_NONE"},
        {"TRACE_LEVEL_VERBOSE", "TRACE_LEVEL_VERBOSE"},
        {"LEVEL_5", "LEVEL_5"},
        {"", ""},
    };
    for (const auto& [typed, shown] : cases) {
        CRecordingDlg dialog(res::kIdGlobalLoggerOptionsDialog);
        RunWith(
            dialog, {[&](tk::CDialog& d) {
                ASSERT_EQ(d.UserType(res::kIdOptLevel, typed), "");
                // Typing has just given the field the focus. Taking it away here lets the last
                // check prove that dropping the list down sets it again.
                d.GotoDlgCtrl(0);
                EXPECT_EQ(d.UserDropDown(res::kIdOptLevel), "");
                EXPECT_EQ(d.GetDlgItemText(res::kIdOptLevel), shown) << typed;
                const tk::Control* level = d.FindControl(res::kIdOptLevel);
                // Looks up where the expected text stands in the list. For "LEVEL_5" and the empty
                // text it is not found, and the selection must then be -1.
                const auto entry = std::find(level->list.begin(), level->list.end(), shown);
                EXPECT_EQ(level->curSel,
                          entry == level->list.end() ? -1 : static_cast<int>(entry - level->list.begin()));
                EXPECT_EQ(d.FocusedControl(), res::kIdOptLevel); // the click on the arrow gave it the focus
            }});
    }
}

// A check box and a push button whose commands go through a command table.
const DialogTemplate& TableTemplate() {
    // A function-local static is built on first use and lasts until the program ends, so the
    // returned reference stays valid for every dialog made from it.
    static const DialogTemplate tmpl{
        .id = 9001,
        .caption = "Table",
        .controls = {
            {.id = 10, .kind = ControlKind::CheckBox, .text = "Box"},
            {.id = 11, .kind = ControlKind::PushButton, .text = "Go"},
            {.id = 12, .kind = ControlKind::PushButton, .text = "Off", .disabled = true},
            {.id = 13, .kind = ControlKind::DefPushButton, .text = "Default"},
        }};
    return tmpl;
}

class CTableDlg : public tk::CDialog {
public:
    CTableDlg() : tk::CDialog(TableTemplate(), nullptr) {}

    bool OnCommand(int id) override {
        static const tk::CommandEntry<CTableDlg> table[] = {
            {10, &CTableDlg::OnBox},
            {11, &CTableDlg::OnGo},
            {13, &CTableDlg::OnDefault},
        };
        // DispatchCommand returns false for an id without an entry, and the base class then
        // handles it. Cancel takes that path and so still closes the dialog.
        return tk::DispatchCommand(*this, table, id) || tk::CDialog::OnCommand(id);
    }
    // Puts the box state in the record, so a command sent before the toggle would show up as "box
    // 0" on the first click.
    void OnBox() { seen.push_back("box " + std::to_string(IsDlgButtonChecked(10))); }
    void OnGo() { seen.push_back("go"); }
    void OnDefault() { seen.push_back("default"); }
    // Records the call without ending the dialog. Enter with a default button present must not
    // come through here, and an "ok" in the list would reveal it.
    void OnOK() override { seen.push_back("ok"); }

    std::vector<std::string> seen;
};

TEST(ToolkitCommands, ClicksReachTheCommandTableAfterTheBoxToggled) {
    CTableDlg dialog;
    const int result = RunWith(dialog, {[](tk::CDialog& d) {
                                            // The first click ticks the box and the second clears
                                            // it, giving "box 1" and "box 0". The next goes to 11
                                            // and adds "go".
                                            EXPECT_EQ(d.UserClick(10), "");
                                            EXPECT_EQ(d.FocusedControl(), 10);
                                            EXPECT_EQ(d.UserClick(10), "");
                                            EXPECT_EQ(d.UserClick(11), "");
                                            EXPECT_EQ(d.UserClick(12), "control 12 is disabled");
                                            EXPECT_EQ(d.UserClick(99), "no control 99");
                                            // The two refused clicks left the focus where the last
                                            // successful one had put it.
                                            EXPECT_EQ(d.FocusedControl(), 11);
                                            // Enter presses the default button 13, not the focused
                                            // button 11, hence "default" and no second "go".
                                            d.UserEnter();
                                            d.EnableControl(13, false);
                                            d.UserEnter(); // the default button is disabled: nothing
                                        },
                                        [](tk::CDialog& d) { d.UserEscape(); }});
    EXPECT_EQ(dialog.seen, (std::vector<std::string>{"box 1", "box 0", "go", "default"}));
    EXPECT_EQ(result, tk::IDCANCEL);
}

TEST(ToolkitCommands, EnterWithoutADefaultButtonIsTheOkCommand) {
    CRecordingDlg dialog(res::kIdMainDialog);
    const int result = RunWith(dialog, {[](tk::CDialog& d) { d.UserEnter(); }});
    // Just the one command: the dialog has ended itself with IDOK, so the fake's cancelling is not
    // needed.
    EXPECT_EQ(dialog.commands, std::vector<int>{tk::IDOK});
    EXPECT_EQ(result, tk::IDOK);
}

TEST(ToolkitCommands, DisablingTheFocusedControlMovesTheFocusToTheNextTabStop) {
    CTableDlg dialog;
    RunWith(dialog, {[](tk::CDialog& d) {
                ASSERT_EQ(d.UserClick(11), "");
                // Control 10 does not have the focus, so disabling it must leave the focus on 11.
                d.EnableControl(10, false);
                EXPECT_EQ(d.FocusedControl(), 11);
                d.EnableControl(11, false);
                EXPECT_EQ(d.FocusedControl(), 13); // 12 is disabled
                d.EnableControl(13, false);
                EXPECT_EQ(d.FocusedControl(), 0); // none is left to take it
                // The dialog has been without a focus, shown as 0; once a control is enabled
                // again, GotoDlgCtrl can give it the focus.
                d.EnableControl(11, true);
                d.GotoDlgCtrl(11);
                EXPECT_EQ(d.FocusedControl(), 11);
            }});
}

// Tab and Shift+Tab through 10, 11, (12 disabled), 13 and round again; Space on the control with the focus.
TEST(ToolkitKeys, TabOrderSpaceAndArrows) {
    struct Case {
        int focus; // 0: none
        tk::Key key;
        int focusAfter;
        std::string seen; // what the command table saw
        std::string refusal;
    };
    // Tab from 13 wraps round to 10, and Shift+Tab from 10 to 13. Without a focus, Tab starts at
    // the first control and Shift+Tab at the last, while Space does nothing. An arrow key on a
    // plain button is refused with a message.
    const Case cases[] = {
        {10, tk::Key::Tab, 11, "", ""},        {11, tk::Key::Tab, 13, "", ""},
        {13, tk::Key::Tab, 10, "", ""},        {10, tk::Key::ShiftTab, 13, "", ""},
        {0, tk::Key::Tab, 10, "", ""},         {0, tk::Key::ShiftTab, 13, "", ""},
        {10, tk::Key::Space, 10, "box 1", ""}, {13, tk::Key::Space, 13, "default", ""},
        {0, tk::Key::Space, 0, "", ""},        {11, tk::Key::Left, 11, "", tk::kArrowsOffTheTabs},
    };
    for (const Case& c : cases) {
        // A new dialog for each case, so that the box starts unticked and the record empty.
        CTableDlg dialog;
        std::string refusal;
        RunWith(dialog, {[&](tk::CDialog& d) {
                    // An id of 0 removes the focus, which sets up the cases that start without
                    // one.
                    d.GotoDlgCtrl(c.focus);
                    refusal = d.UserKey(c.key);
                    EXPECT_EQ(d.FocusedControl(), c.focusAfter) << c.focus;
                }});
        EXPECT_EQ(refusal, c.refusal) << c.focus;
        // The table has no entry for Cancel, so closing the dialog adds nothing and an empty list
        // means the key sent no command.
        const std::string seen = dialog.seen.empty() ? "" : dialog.seen.front();
        EXPECT_EQ(seen, c.seen) << c.focus;
    }
}

TEST(ToolkitMenus, MenuItemsFromTheTemplateAndTheirErrors) {
    CRecordingDlg dialog(res::kIdMainDialog);
    RunWith(dialog, {[](tk::CDialog& d) {
                tk::CMenu* menu = d.GetMenu();
                ASSERT_NE(menu, nullptr);
                // FindItem, called on the menu bar, also looks inside the popups; the item itself
                // sits in the first one.
                const tk::CMenu::Item* saveOnExit = menu->FindItem(res::kCmdSaveOnExit);
                ASSERT_NE(saveOnExit, nullptr);
                EXPECT_TRUE(saveOnExit->disabled);
                EXPECT_TRUE(saveOnExit->checked);
                EXPECT_EQ(d.UserMenu(res::kCmdSaveOnExit), "menu item 32784 is disabled");
                EXPECT_EQ(d.UserMenu(4242), "no menu item 4242");
                EXPECT_EQ(d.UserMenu(0), "no menu item 0"); // separators and popups are not items
                EXPECT_EQ(d.UserMenu(res::kCmdStartTraceLogging), "");

                tk::CMenu* settings = menu->GetSubMenu(0);
                ASSERT_NE(settings, nullptr);
                // CheckMenuItem returns the state from before the call, here 1 for ticked, and
                // works on a disabled item too.
                EXPECT_EQ(settings->CheckMenuItem(res::kCmdSaveOnExit, false), 1);
                // Read through the menu bar, the change made through the popup is visible: both
                // reach the same item.
                EXPECT_FALSE(menu->FindItem(res::kCmdSaveOnExit)->checked);
                EXPECT_EQ(settings->CheckMenuItem(res::kCmdStartTraceLogging, true), -1); // in another popup
                // A position without a popup gives a null pointer.
                EXPECT_EQ(menu->GetSubMenu(3), nullptr);
            }});
    // The three refused choices never reached the dialog. IDCANCEL is the fake backend closing it
    // at the end.
    EXPECT_EQ(dialog.commands, (std::vector<int>{res::kCmdStartTraceLogging, tk::IDCANCEL}));
}

TEST(ToolkitMenus, SystemMenuHoldsWhatTheProgramAppends) {
    CRecordingDlg dialog(res::kIdMainDialog);
    RunWith(dialog, {[](tk::CDialog& d) {
                         tk::CMenu* system = d.GetSystemMenu(false);
                         ASSERT_NE(system, nullptr);
                         // Items lists only what was appended. The built-in minimise, restore and
                         // close commands are not in it, though UserSysCommand accepts them below.
                         EXPECT_TRUE(system->Items().empty());
                         EXPECT_EQ(d.UserSysCommand(16), "no system menu item 16");
                         system->AppendSeparator();
                         system->AppendItem(16, "&About Harlune Brisquel...");
                         EXPECT_EQ(d.UserSysCommand(16), "");
                         EXPECT_EQ(d.UserSysCommand(tk::SC_MINIMIZE), ""); // dialog 174 has a minimise box
                         EXPECT_TRUE(d.IsIconic());
                         // 61472 is SC_MINIMIZE. Once the window is minimised the command is no
                         // longer on offer, and it is refused like an unknown id.
                         EXPECT_EQ(d.UserSysCommand(tk::SC_MINIMIZE), "no system menu item 61472");
                         EXPECT_EQ(d.UserSysCommand(tk::SC_RESTORE), "");
                         EXPECT_FALSE(d.IsIconic());
                     },
                     [](tk::CDialog& d) { EXPECT_EQ(d.UserSysCommand(tk::SC_CLOSE), ""); }});
    // The first 16, sent before the item existed, and the second minimise are absent because they
    // were refused.
    EXPECT_EQ(dialog.sysCommands, (std::vector<int>{16, tk::SC_MINIMIZE, tk::SC_RESTORE, tk::SC_CLOSE}));
    EXPECT_EQ(dialog.commands, std::vector<int>{tk::IDCANCEL}); // the close item is the Cancel command
}

// A dialog that opens another from a button, to nest modal runs.
class COuterDlg : public tk::CDialog {
public:
    COuterDlg() : tk::CDialog(res::kIdAboutDialog) {}
    bool OnCommand(int id) override {
        // OK opens the inner dialog and returns true without calling the base class, so the outer
        // dialog stays open and has to be left by Cancel.
        if (id == tk::IDOK) {
            EXPECT_EQ(tk::TopmostDialog(), this);
            tk::CDialog inner(res::kIdTraceOptionsDialog, this);
            innerResult = inner.DoModal();
            // The inner dialog must be off the top as soon as its DoModal returns, not only when
            // its object is destroyed at the end of this block.
            EXPECT_EQ(tk::TopmostDialog(), this);
            return true;
        }
        return tk::CDialog::OnCommand(id);
    }
    int innerResult = 0;
};

TEST(ToolkitModal, RunsNestAndTheInnermostIsOnTop) {
    COuterDlg outer;
    fake::Toolkit().Reset();
    // Nested runs draw from this one queue. The outer dialog takes the first action, the inner one
    // it opens takes the second, and the third goes to the outer again.
    auto& actions = fake::Toolkit().modalActions;
    actions.push_back([](tk::CDialog& d) { d.UserEnter(); }); // the outer dialog's OK opens the inner one
    actions.push_back([&outer](tk::CDialog& d) {
        EXPECT_NE(&d, &outer);
        EXPECT_EQ(tk::TopmostDialog(), &d);
        EXPECT_EQ(d.TemplateId(), res::kIdTraceOptionsDialog);
        // A value that is neither IDOK nor IDCANCEL shows that the result passes unchanged to the
        // inner DoModal's caller.
        d.EndDialog(7);
    });
    actions.push_back([](tk::CDialog& d) { d.UserEscape(); });
    EXPECT_EQ(outer.DoModal(), tk::IDCANCEL);
    EXPECT_EQ(outer.innerResult, 7);
    EXPECT_EQ(tk::TopmostDialog(), nullptr);
}

// A page that counts its initialisations.
class CCountingPage : public tk::CPropertyPage {
public:
    explicit CCountingPage(int templateId) : tk::CPropertyPage(templateId) {}
    bool OnInitDialog() override {
        // Counts how often the page's window is set up, so a page created again on a tab change
        // would show as 2.
        ++initialised;
        return tk::CPropertyPage::OnInitDialog();
    }
    bool OnCommand(int id) override {
        commands.push_back(id);
        return tk::CPropertyPage::OnCommand(id);
    }
    int initialised = 0;
    std::vector<int> commands;
};

class CSheetDlg : public tk::CDialog {
public:
    CSheetDlg() : tk::CDialog(res::kIdMainDialog) {
        sheet.AddPage(first);
        sheet.AddPage(second);
    }
    bool OnInitDialog() override {
        tk::CDialog::OnInitDialog();
        // The sheet needs the dialog's window as its parent, so it is created during
        // initialisation and not in the constructor.
        sheet.Create(*this, 20, 25);
        return true;
    }
    tk::CPropertySheet sheet;
    CCountingPage first{res::kIdOrvalundPage};
    CCountingPage second{res::kIdKvelPage};
};

TEST(ToolkitSheet, PagesGetTheirWindowsWhenFirstShown) {
    CSheetDlg dialog;
    // The title comes from the template, so the sheet can label a tab whose page has no window
    // yet.
    EXPECT_EQ(dialog.second.GetWindowText(), "Quillmount Kvel"); // the tab title before the page exists
    RunWith(dialog, {[&dialog](tk::CDialog& d) {
                // Creating the sheet has set up the first page alone; the second waits until its
                // tab is chosen.
                EXPECT_EQ(dialog.first.initialised, 1);
                EXPECT_EQ(dialog.second.initialised, 0);
                EXPECT_FALSE(dialog.second.HasWindow());
                // The main window's controls include those of the page on top.
                EXPECT_EQ(d.ControlOwner(res::kCmdCloseExit), &d);
                EXPECT_EQ(d.ControlOwner(1285), &dialog.first); // Orvalund's "DPC"
                EXPECT_EQ(d.ControlOwner(1050), nullptr);       // Kvel's "Cancel"
                // The click is made on the main window and passed to the page that owns the
                // control, where the state and the focus are then found.
                EXPECT_EQ(d.UserClick(1285), "");
                EXPECT_EQ(dialog.first.IsDlgButtonChecked(1285), 1);
                EXPECT_EQ(dialog.first.FocusedControl(), 1285);
                EXPECT_EQ(d.FocusedControl(), 0); // one focus for the window and its pages
                EXPECT_EQ(d.UserClick(res::kIdApply), "control 1273 is disabled");

                EXPECT_EQ(d.UserSelectTab("Quillmount Kvel"), "");
                EXPECT_EQ(dialog.second.initialised, 1);
                EXPECT_EQ(dialog.sheet.GetActivePage(), &dialog.second);
                // The page that went to the back gives up the focus, and its controls are no
                // longer found through the main window.
                EXPECT_EQ(dialog.first.FocusedControl(), 0);
                EXPECT_EQ(d.ControlOwner(1050), &dialog.second);
                EXPECT_EQ(d.ControlOwner(1285), nullptr);
                EXPECT_EQ(d.UserSelectTab("Quillmount Orvalund / Solvane"), "");
                EXPECT_EQ(d.UserSelectTab("Quillmount Kvel"), "");
                // Going back and forth shows the existing windows again; each page is still
                // initialised only once.
                EXPECT_EQ(dialog.first.initialised, 1);
                EXPECT_EQ(dialog.second.initialised, 1);
                EXPECT_EQ(d.UserSelectTab("Torsey"), "no tab \"Torsey\"");
            }});
    // The refused click on Apply is missing, and so is the final Cancel, which went to the main
    // dialog and not to the page.
    EXPECT_EQ(dialog.first.commands, std::vector<int>{1285});
    // The pages' windows went with the main window's.
    EXPECT_FALSE(dialog.first.HasWindow());
    EXPECT_FALSE(dialog.second.HasWindow());
}

// A backend that only counts what it is asked to show.
class CCountingBackend final : public tk::Backend {
public:
    // The loop has to get the dialog closed, and Escape does so through the normal Cancel path,
    // giving IDCANCEL as the result.
    void RunModalLoop(tk::CDialog& dialog) override { dialog.UserEscape(); }
    void ModalClosed(tk::CDialog&, int) override {}
    void PageCreated(tk::CPropertyPage&) override {}
    int ShowMessageBox(const tk::CWnd*, const std::string&, const std::string&, tk::MessageIcon) override {
        ++messages;
        return tk::IDOK;
    }
    std::optional<std::string> ShowFileDialog(const tk::CWnd*, const tk::FileDialogRequest&) override {
        ++fileDialogs;
        // An empty optional is the answer of a user who cancelled.
        return std::nullopt;
    }

    int messages = 0;
    int fileDialogs = 0;
};

TEST(ToolkitBackend, TheToolkitCallsTheInstalledBackendAndAScopePutsBackTheOneBefore) {
    tk::Backend& testBackend = tk::CurrentBackend();
    // Both backends are declared outside the blocks, so they outlive the scopes that install them.
    CCountingBackend outer;
    CCountingBackend inner;
    {
        const tk::BackendScope outerScope(outer);
        {
            const tk::BackendScope innerScope(inner);
            // With both scopes active the inner backend gets the call, which is why outer.messages
            // stays 0.
            EXPECT_EQ(tk::MessageBox(nullptr, "text", "caption", tk::MessageIcon::Error), tk::IDOK);
        }
        // The inner scope has ended, so this request must reach the outer backend again.
        EXPECT_EQ(tk::FileDialog(nullptr, {}), std::nullopt);
        CRecordingDlg dialog(res::kIdTraceOptionsDialog);
        EXPECT_EQ(dialog.DoModal(), tk::IDCANCEL);
    }
    // Compares addresses: it must be the very same object as before, not merely one of the same
    // kind.
    EXPECT_EQ(&tk::CurrentBackend(), &testBackend);
    EXPECT_EQ(inner.messages, 1);
    EXPECT_EQ(inner.fileDialogs, 0);
    EXPECT_EQ(outer.messages, 0);
    EXPECT_EQ(outer.fileDialogs, 1);
}

TEST(ToolkitBackend, WithoutABackendTheToolkitThrowsInsteadOfCrashing) {
    // Installs the backend that is current already, just so that its end puts it back. Without
    // this the null set below would remain for the tests that follow.
    const tk::BackendScope restore(tk::CurrentBackend());
    tk::SetBackend(nullptr);
    // CurrentBackend returns a reference and has no way to say "none", so the exception carries
    // that.
    EXPECT_THROW(tk::CurrentBackend(), tk::NoBackend);
    EXPECT_THROW(tk::MessageBox(nullptr, "text", "caption", tk::MessageIcon::None), tk::NoBackend);
    EXPECT_THROW(tk::FileDialog(nullptr, {}), tk::NoBackend);
}

} // namespace

namespace {

// AccessibleName takes a position in the template, not an id, so this looks the position up. The
// dialog id must be a known one, since the result of FindDialog is dereferenced directly.
std::string NameOf(int dialogId, int controlId) {
    const res::DialogTemplate& tmpl = *res::FindDialog(dialogId);
    for (std::size_t index = 0; index < tmpl.controls.size(); ++index) {
        if (tmpl.controls[index].id == controlId)
            return tk::AccessibleName(tmpl, index);
    }
    // Marks the test as failed without stopping it; the empty name returned afterwards then fails
    // the comparison too, and the remaining cases still run.
    ADD_FAILURE() << "no control " << controlId << " in dialog " << dialogId;
    return {};
}

} // namespace

// A field is named by the label the user reads for it: on its line before it, else above it.
TEST(ToolkitAccessibility, FieldsAreNamedByTheirLabels) {
    // "Trace level :" is a label standing apart from its field, while "Save" and "Real-time
    // tracing" are names that controls get from their own text.
    const struct {
        int dialog, control;
        std::string name;
    } cases[] = {
        {res::kIdTraceOptionsDialog, res::kIdOptLevel, "Trace level :"},
        {res::kIdTraceOptionsDialog, res::kIdOptSequentialSize,
         "Sequential logging with a maximum log file size of"},
        {res::kIdTraceOptionsDialog, res::kIdOptBaseName, "Base name for log file(s) :"},
        {res::kIdTraceOptionsDialog, res::kIdOptFlushInterval, "Flush trace buffers every"},
        {res::kIdGlobalLoggerOptionsDialog, res::kIdOptBaseName, "File name for Global Logger :"},
        {res::kIdGlobalLoggerOptionsDialog, res::kIdOptFlushInterval, "Flush trace buffers every"},
        {res::kIdWelcomeDialog, res::kIdWelcomeCombo,
         "Please choose the driver(s) you are interested in from the list below."},
        {res::kIdTraceOptionsDialog, res::kIdOptSave, "Save"},
        {res::kIdTraceOptionsDialog, res::kIdOptRealTime, "Real-time tracing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameOf(c.dialog, c.control), c.name) << c.dialog << " " << c.control;
}

// Every control but the pictures and the frames' unnamed parts has a name, in every window.
TEST(ToolkitAccessibility, EveryControlOfEveryWindowHasAName) {
    // Goes through all dialog templates, so a control added without a label fails here without
    // needing a case of its own.
    for (const res::DialogTemplate& tmpl : res::AllDialogs()) {
        for (std::size_t index = 0; index < tmpl.controls.size(); ++index) {
            if (tmpl.controls[index].kind == ControlKind::Icon)
                continue;
            // The message gives the dialog and control ids, as the loop alone would not show which
            // control lacks a name.
            EXPECT_NE(tk::AccessibleName(tmpl, index), "")
                << tmpl.id << " control " << tmpl.controls[index].id;
        }
    }
}
