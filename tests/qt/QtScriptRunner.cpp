// brisquel-qt-script --machine DIR SCRIPT
// Runs the whole program on the simulated machine in DIR with the Qt desktop backend, and plays SCRIPT (the
// script language of brisquel-script) as the user: each action reaches the real widgets as Qt mouse and key
// events, and each `show` reads what the widgets show. It prints the same transcript as brisquel-script, so
// that both backends can be held to one expected transcript. Exit status as brisquel-script's.
//
// brisquel-qt-script --machine DIR SCRIPT --screenshots FOLDER
// also writes pictures of the real widgets: a comment line "# screenshot NAME" saves the topmost window as
// FOLDER/NAME.png, "# screenshot-message NAME" the next message box before it is answered.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "app/BrisquelApp.h"
#include "platform/sim/SimMachine.h"
#include "toolkit/qt/DialogView.h"
#include "toolkit/qt/MachineFileDialog.h"
#include "toolkit/qt/MessageBoxView.h"
#include "toolkit/qt/QtToolkit.h"
#include "toolkit/scripted/ScriptLine.h"
#include "toolkit/scripted/ScriptedToolkit.h"
#include "toolkit/scripted/Transcript.h"
#include "tools/brisquel/DesktopMachine.h"

namespace {

using tk::scripted::ScriptCommand;
using tk::scripted::Verb;

// The menu (of the bar, or below it) that holds action, and the bar's entry that opens that menu's top.
struct MenuPath {
    // Stays null until the search succeeds; ChooseMenuItem tests it to tell a found item from one
    // that no menu of the bar holds.
    QAction* top = nullptr;    // the bar's entry
    std::vector<QMenu*> menus; // from the bar's menu down to the one that holds the action
};

// Searches depth first and keeps path.menus equal to the chain of menus being visited. For an item
// in submenu B of bar menu A the result is {A, B}; a failed search leaves path as it was, so the
// caller can try the next bar entry with the same path.
bool FindInMenu(QMenu* menu, QAction* wanted, MenuPath& path) {
    path.menus.push_back(menu);
    for (QAction* action : menu->actions()) {
        if (action == wanted) {
            return true;
        }
        if (action->menu() != nullptr && FindInMenu(action->menu(), wanted, path)) {
            return true;
        }
    }
    // Takes a menu without the item off the chain again; otherwise ChooseMenuItem would try to
    // click through it.
    path.menus.pop_back();
    return false;
}

class Player : public tk::qtui::Observer {
public:
    Player(tk::qtui::QtBackend& backend, const std::string& script, QString screenshots)
        : backend_(backend), screenshots_(std::move(screenshots)), lines_(tk::scripted::ScriptLines(script)) {
    }

    // Only queues the first step. Nothing is played until an event loop runs, so this can be
    // called before the first window exists.
    void Start() { Schedule(); }

    // --- what the backend reports -----------------------------------------------------------------------
    void Opened(tk::CDialog& dialog) override { Print(tk::scripted::OpenLine(dialog)); }
    void Closed(tk::CDialog& dialog, int result) override { Print(tk::scripted::CloseLine(dialog, result)); }
    void PageCreated(tk::CPropertyPage& page) override { Print(tk::scripted::PageLine(page)); }
    void MessageShown(const std::string& text, const std::string& caption, tk::MessageIcon icon) override {
        Print(tk::scripted::MessageLine(text, caption, icon));
    }
    void FileDialogEnded(const tk::FileDialogRequest& request,
                         const std::optional<std::string>& path) override {
        Print(tk::scripted::FileDialogLine(request, path));
    }

private:
    static void Print(const std::string& line) { std::cout << line << '\n'; }

    [[noreturn]] void Stop(const std::string& line, int exitCode) {
        Print(line);
        // _Exit does not flush the streams, so without this the end of the transcript, the error
        // included, could be lost.
        std::cout.flush();
        std::_Exit(exitCode); // the run stops at once: no handler, no exit routine runs after it
    }
    // Does not return, so code after a failed check may use the pointer or value just checked
    // without an else branch.
    [[noreturn]] void Fail(const std::string& what) {
        Stop("error: line " + std::to_string(lineNumber_) + ": " + what, tk::scripted::kScriptError);
    }

    // One step a turn of whichever event loop runs, the innermost modal one included: there is always one
    // step waiting, so that a step that opens a modal window is followed by steps inside its loop.
    void Schedule() {
        // The zero timer fires in the next turn of the running loop. It captures this, so the
        // Player must outlive the event loops that can still deliver the timer.
        QTimer::singleShot(0, qApp, [this] { Step(); });
    }

    void Step() {
        // Must come before the work below: a click or key may open a modal window and not return
        // until that window closes, and the step queued here is the one that runs inside it.
        Schedule();
        // A message box uses up no script line. Its text reaches the transcript through
        // MessageShown, and this branch comes first because the window under the box cannot take
        // input until it is answered.
        if (auto* box = dynamic_cast<tk::qtui::MessageBoxView*>(QApplication::activeModalWidget())) {
            if (!messageShot_.isEmpty()) {
                // Taken before the click, which closes the box. The name is cleared so that it
                // serves one box only.
                Save(box, messageShot_);
                messageShot_.clear();
            }
            QTest::mouseClick(box->Button(0), Qt::LeftButton); // answered with OK at once
            return;
        }
        if (auto* files = dynamic_cast<tk::qtui::MachineFileDialog*>(QApplication::activeModalWidget())) {
            // While the file dialog is open no script line is read, so its answer has to be queued
            // by a line before the one that opens it.
            if (fileAnswers_.empty()) {
                Fail("a file dialog opened without a queued answer");
            }
            const std::optional<std::string> answer = fileAnswers_.front();
            fileAnswers_.pop_front();
            files->Answer(answer);
            return;
        }
        // Acts on a popup only while a SysCommand line is waiting for the window's menu. Menus
        // opened from the bar are handled by ChooseMenuItem itself.
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget()); popup && sysCommand_) {
            ChooseSystemMenuItem(popup);
            return;
        }
        tk::CDialog* dialog = tk::TopmostDialog();
        auto* view = dynamic_cast<tk::qtui::DialogView*>(backend_.TopDialogWidget());
        // The model's topmost dialog and the backend's top widget must be the same visible,
        // unfinished window. While one opens or closes they can differ; the step then returns
        // without using a line, and the next turn checks again.
        if (dialog == nullptr || view == nullptr || &view->Dialog() != dialog || !view->isVisible() ||
            dialog->IsEnded()) {
            return; // between windows
        }
        // Example: a line on window A opens B, so executing_ is {A}, and {A, B} while B's lines
        // run. Once B has ended, A may be on top before its own line has returned; steps then wait
        // here, so that two lines do not overlap on one window.
        if (std::find(executing_.begin(), executing_.end(), dialog) != executing_.end()) {
            return; // a line on this window is still under way further out
        }
        executing_.push_back(dialog);
        // With the script used up, each window left on top gets one Escape. One that closes lets
        // the run go on to the window below or to the program's end; one that stays open ends the
        // run with its own exit status.
        if (next_ >= lines_.size()) {
            lineNumber_ = static_cast<int>(lines_.size()) + 1;
            QTest::keyClick(KeyTarget(view), Qt::Key_Escape);
            if (!dialog->IsEnded()) {
                Stop("error: script ended while dialog " + std::to_string(dialog->TemplateId()) + " is open",
                     tk::scripted::kLeftOpen);
            }
        } else {
            // next_ moves on before Execute, because steps nested inside Execute read it to find
            // their line. On the first line next_ goes from 0 to 1, the reported number is 1 and
            // lines_[0] is run. lines_ does not change after construction, so the reference passed
            // on stays valid through nested steps.
            lineNumber_ = static_cast<int>(++next_);
            Execute(*dialog, *view, lines_[next_ - 1]);
        }
        // Nested steps push and pop in strict pairs, so the last entry is again this dialog. The
        // dialog may be finished by now; the pointers in executing_ are only compared.
        executing_.pop_back();
    }

    // Keys go to the widget that has the window's focus, as a user's would, and reach the window
    // itself from there if that widget ignores them. Without a focused widget the window gets them
    // directly.
    static QWidget* KeyTarget(QWidget* view) {
        QWidget* focus = view->focusWidget();
        return focus != nullptr ? focus : view;
    }

    void Execute(tk::CDialog& dialog, tk::qtui::DialogView& view, const std::string& line) {
        if (!screenshots_.isEmpty() && line.starts_with("# screenshot")) {
            const QString name = QString::fromStdString(line.substr(line.find(' ', 2) + 1)).trimmed();
            if (line.starts_with("# screenshot-message ")) {
                messageShot_ = name;
            } else {
                Save(&view, name);
            }
            return;
        }
        std::optional<ScriptCommand> command;
        try {
            command = tk::scripted::ParseScriptLine(line);
        } catch (const tk::scripted::ScriptLineError& error) {
            Fail(error.what());
        }
        if (!command) {
            return;
        }
        const int id = command->id;
        switch (command->verb) {
        case Verb::Click: {
            QWidget* widget = Reach(view, id);
            QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
            break;
        }
        case Verb::ClickPage:
            ClickPage(dialog, view);
            break;
        case Verb::DropDown:
            DropDown(view, id);
            break;
        case Verb::Key:
            PressKey(view, command->key);
            break;
        case Verb::Menu:
            ChooseMenuItem(dialog, view, id);
            break;
        case Verb::SysCommand:
            if (dialog.SystemMenu() == nullptr) {
                Fail("window " + std::to_string(dialog.TemplateId()) + " has no system menu");
            }
            sysCommand_ = id;
            QTest::keyClick(&view, Qt::Key_Space, Qt::AltModifier); // the window's menu, chosen from below
            sysCommand_.reset();
            break;
        case Verb::Type:
            TypeInto(view, id, command->text);
            break;
        case Verb::Select:
            SelectEntry(view, id, command->text);
            break;
        case Verb::Tab:
            ChooseTab(dialog, view, command->text);
            break;
        case Verb::KeyEnter:
            QTest::keyClick(KeyTarget(&view), Qt::Key_Return);
            break;
        case Verb::KeyEscape:
            QTest::keyClick(KeyTarget(&view), Qt::Key_Escape);
            break;
        case Verb::Close:
            view.close(); // the title bar's close box
            break;
        case Verb::FileAnswer:
            fileAnswers_.emplace_back(command->text);
            break;
        case Verb::FileCancel:
            fileAnswers_.emplace_back(std::nullopt);
            break;
        case Verb::ShowControl:
            ShowControl(view, id);
            break;
        case Verb::ShowMenu: {
            QAction* action = MenuAction(dialog, view, id);
            Print(tk::scripted::MenuLine(id, action->isEnabled(), action->isChecked()));
            break;
        }
        case Verb::ShowList: {
            auto* combo = qobject_cast<QComboBox*>(Control(view, id));
            if (combo == nullptr) {
                Fail("control " + std::to_string(id) + " is not a combo box");
            }
            std::vector<std::string> entries;
            for (int entry = 0; entry < combo->count(); ++entry) {
                entries.push_back(tk::qtui::ToAnsi(combo->itemText(entry)));
            }
            Print(tk::scripted::ListLine(id, entries));
            break;
        }
        case Verb::ShowTabs: {
            QTabWidget* tabs = Tabs(dialog, view);
            std::vector<std::string> captions;
            for (int index = 0; index < tabs->count(); ++index) {
                captions.push_back(tk::qtui::ToAnsi(tabs->tabText(index)));
            }
            Print(tk::scripted::TabsLine(captions, tabs->currentIndex()));
            break;
        }
        case Verb::ShowSysMenu: {
            const tk::CMenu* menu = dialog.SystemMenu();
            if (menu == nullptr) {
                Fail("window " + std::to_string(dialog.TemplateId()) + " has no system menu");
            }
            for (const tk::CMenu::Item& item : menu->Items()) {
                if (!item.separator) {
                    Print(tk::scripted::SysMenuLine(item.id, item.text));
                }
            }
            break;
        }
        }
    }

    // Looks up a control that the user can see. Id 0 is refused outright, and a hidden widget
    // counts as missing, which includes one on a tab page that is not in front. The result is not
    // null.
    QWidget* Control(tk::qtui::DialogView& view, int id) {
        QWidget* widget = id == 0 ? nullptr : view.ControlWidget(id);
        if (widget == nullptr || !widget->isVisible()) {
            Fail("no control " + std::to_string(id));
        }
        return widget;
    }

    // The control as the user reaches it: there, and enabled.
    QWidget* Reach(tk::qtui::DialogView& view, int id) {
        QWidget* widget = Control(view, id);
        // A disabled widget ignores mouse input without any sign, so the script would go on as if
        // the action had worked. Here it stops instead.
        if (!widget->isEnabled()) {
            Fail("control " + std::to_string(id) + " is disabled");
        }
        return widget;
    }

    // Finds the action by its object name: id 40 is looked up as "menu-40". The bar is checked
    // first, so that a window without a menu gets its own message.
    QAction* MenuAction(tk::CDialog& dialog, tk::qtui::DialogView& view, int id) {
        auto* bar = view.findChild<QMenuBar*>(QStringLiteral("menu-bar"));
        if (bar == nullptr) {
            Fail("window " + std::to_string(dialog.TemplateId()) + " has no menu");
        }
        auto* action = view.findChild<QAction*>(QStringLiteral("menu-%1").arg(id));
        if (action == nullptr) {
            Fail("no menu item " + std::to_string(id));
        }
        return action;
    }

    // Opens the menu from the bar with a click and clicks the item in it.
    void ChooseMenuItem(tk::CDialog& dialog, tk::qtui::DialogView& view, int id) {
        QAction* action = MenuAction(dialog, view, id);
        if (!action->isEnabled()) {
            Fail("menu item " + std::to_string(id) + " is disabled");
        }
        auto* bar = view.findChild<QMenuBar*>(QStringLiteral("menu-bar"));
        MenuPath path;
        for (QAction* entry : bar->actions()) {
            // The bar's entry can be the command itself, with no menu below it; then one click on
            // the bar is the whole action.
            if (entry == action) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(entry).center());
                return;
            }
            if (entry->menu() != nullptr && FindInMenu(entry->menu(), action, path)) {
                path.top = entry;
                break;
            }
        }
        // The window has an action of that name, but no menu reachable from the bar holds it, so a
        // user could not click it.
        if (path.top == nullptr) {
            Fail("no menu item " + std::to_string(id));
        }
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(path.top).center());
        // Opens each submenu by clicking its entry in the menu above. With menus {A, B, C} it
        // clicks B in A, then C in B, and the item is clicked in C afterwards. With a single menu
        // the loop does nothing.
        for (std::size_t level = 0; level + 1 < path.menus.size(); ++level) {
            QMenu* menu = path.menus[level];
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(path.menus[level + 1]->menuAction()).center());
        }
        QMenu* holder = path.menus.back();
        QTest::mouseClick(holder, Qt::LeftButton, {}, holder->actionGeometry(action).center());
    }

    void ChooseSystemMenuItem(QMenu* popup) {
        const int id = *sysCommand_;
        // Cleared before the click, since the item may open a window whose steps run inside that
        // click; they must not take a later popup for this request.
        sysCommand_.reset();
        for (QAction* action : popup->actions()) {
            // Separators are skipped because an action without data reads as 0 here and could
            // match an id of 0.
            if (!action->isSeparator() && action->data().toInt() == id) {
                if (!action->isEnabled()) {
                    popup->close();
                    Fail("system menu item " + std::to_string(id) + " is disabled");
                }
                QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
                return;
            }
        }
        popup->close();
        Fail("no system menu item " + std::to_string(id));
    }

    // A click into the field, everything in it selected, and the text typed over it.
    void TypeInto(tk::qtui::DialogView& view, int id, const std::string& text) {
        QWidget* widget = Reach(view, id);
        QLineEdit* edit = qobject_cast<QLineEdit*>(widget);
        // A combo box is typed into through its inner line edit. One that is not editable has
        // none, so edit stays null and the check below rejects it.
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            edit = combo->lineEdit();
        }
        if (edit == nullptr) {
            Fail("control " + std::to_string(id) + " is not an edit field or a combo box");
        }
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        // Typing replaces the selection, but an empty text sends no keys and would leave the old
        // text in place, so Delete clears it.
        if (text.empty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else {
            QTest::keyClicks(edit, tk::qtui::FromAnsi(text));
        }
    }

    // Opens the combo box's list with a click on its arrow and chooses the entry in it from the keyboard.
    void SelectEntry(tk::qtui::DialogView& view, int id, const std::string& text) {
        QWidget* widget = Control(view, id);
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (combo == nullptr) {
            Fail("control " + std::to_string(id) + " is not a combo box");
        }
        Reach(view, id);
        const int entry =
            combo->findText(tk::qtui::FromAnsi(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (entry < 0) {
            Fail("combo box " + std::to_string(id) + " has no entry " + tk::Quote(text));
        }
        ClickArrow(combo);
        QAbstractItemView* list = combo->view();
        if (!list->isVisible()) {
            Fail("the list of combo box " + std::to_string(id) + " did not open");
        }
        // The entry is reached with the arrow keys from the top of the list and taken with Enter.
        QTest::keyClick(list, Qt::Key_Home);
        for (int step = 0; step < entry; ++step) {
            QTest::keyClick(list, Qt::Key_Down);
        }
        QTest::keyClick(list, Qt::Key_Return);
    }

    // A click on a combo box's arrow.
    static void ClickArrow(QComboBox* combo) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = true;
        option.subControls = QStyle::SC_All;
        const QRect arrow =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
        QTest::mouseClick(combo, Qt::LeftButton, {}, arrow.center());
    }

    // A click on the page on top where it has no control.
    void ClickPage(tk::CDialog& dialog, tk::qtui::DialogView& view) {
        auto* tabs = view.findChild<QTabWidget*>(QStringLiteral("sheet"));
        QWidget* page = tabs != nullptr ? tabs->currentWidget() : nullptr;
        if (page == nullptr) {
            Fail("window " + std::to_string(dialog.TemplateId()) + " has no page");
        }
        for (int y = 4; y < page->height() - 4; y += 3) {
            for (int x = 4; x < page->width() - 4; x += 3) {
                if (page->childAt(x, y) == nullptr) {
                    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(x, y));
                    return;
                }
            }
        }
        Fail("the page has no free place to click");
    }

    // Opens the combo box's list with a click on its arrow, and closes it again with Escape.
    void DropDown(tk::qtui::DialogView& view, int id) {
        auto* combo = qobject_cast<QComboBox*>(Control(view, id));
        if (combo == nullptr) {
            Fail("control " + std::to_string(id) + " is not a combo box");
        }
        Reach(view, id);
        ClickArrow(combo);
        QAbstractItemView* list = combo->view();
        if (!list->isVisible()) {
            Fail("the list of combo box " + std::to_string(id) + " did not open");
        }
        QTest::keyClick(list, Qt::Key_Escape);
    }

    // A key pressed where the focus is; what the language does not play is refused as brisquel-script does.
    void PressKey(tk::qtui::DialogView& view, tk::Key key) {
        QWidget* target = KeyTarget(&view);
        const bool onTabs = qobject_cast<QTabBar*>(target) != nullptr;
        const bool inText = qobject_cast<QLineEdit*>(target) != nullptr;
        switch (key) {
        case tk::Key::Space:
            if (inText) {
                Fail(tk::kSpaceInText);
            }
            QTest::keyClick(target, Qt::Key_Space);
            break;
        case tk::Key::Tab:
            QTest::keyClick(target, Qt::Key_Tab);
            break;
        case tk::Key::ShiftTab:
            QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
            break;
        case tk::Key::Left:
        case tk::Key::Right:
            if (!onTabs) {
                Fail(tk::kArrowsOffTheTabs);
            }
            QTest::keyClick(target, key == tk::Key::Left ? Qt::Key_Left : Qt::Key_Right);
            break;
        }
    }

    QTabWidget* Tabs(tk::CDialog& dialog, tk::qtui::DialogView& view) {
        auto* tabs = view.findChild<QTabWidget*>(QStringLiteral("sheet"));
        if (tabs == nullptr) {
            Fail("window " + std::to_string(dialog.TemplateId()) + " has no tabs");
        }
        return tabs;
    }

    void ChooseTab(tk::CDialog& dialog, tk::qtui::DialogView& view, const std::string& caption) {
        QTabWidget* tabs = Tabs(dialog, view);
        for (int index = 0; index < tabs->count(); ++index) {
            // Compared in the program's code page, the form in which ShowTabs prints captions. If
            // two tabs have the same caption, the first is chosen.
            if (tk::qtui::ToAnsi(tabs->tabText(index)) == caption) {
                QTabBar* bar = tabs->tabBar();
                // tabRect is in the tab bar's coordinates, so the click goes to the bar and not to
                // the tab widget around it.
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
                return;
            }
        }
        Fail("no tab " + tk::Quote(caption));
    }

    // What the widget shows: enabled, ticked, focused and its text (an edit's or a combo's edit text, else
    // the label; a label shows without its "&" marks, so its text is the window's).
    void ShowControl(tk::qtui::DialogView& view, int id) {
        QWidget* widget = Control(view, id);
        QWidget* focus = view.focusWidget();
        const bool focused = focus != nullptr && (focus == widget || widget->isAncestorOf(focus));
        bool checked = false;
        std::string text;
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            checked = box->isChecked();
            text = tk::qtui::ToAnsi(box->text());
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            text = tk::qtui::ToAnsi(edit->text());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            text = tk::qtui::ToAnsi(combo->currentText());
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            text = tk::qtui::ToAnsi(button->text().replace('\n', ' ')); // a long text wraps at its blanks
        } else {
            tk::CWnd* owner = tk::TopmostDialog()->ControlOwner(id);
            text = owner != nullptr ? owner->GetDlgItemText(id) : std::string();
        }
        Print(tk::scripted::ControlLine(id, widget->isEnabled(), checked, focused, text));
    }

    void Save(QWidget* window, const QString& name) {
        // grab renders this widget and its children, so other windows on top are not in the
        // picture. save returns false when the file cannot be written, for instance because the
        // folder does not exist.
        if (!window->grab().save(screenshots_ + "/" + name + ".png", "PNG")) {
            Fail("cannot write the picture " + name.toStdString());
        }
    }

    tk::qtui::QtBackend& backend_;
    QString screenshots_; // the folder of the pictures, empty for none
    QString messageShot_; // the name for the next message box
    std::vector<std::string> lines_;
    // Index of the next line to run, shared by nested steps, so that each line is run once.
    std::size_t next_ = 0;
    int lineNumber_ = 0;
    std::vector<tk::CDialog*> executing_; // the windows on which a line is being done, outermost first
    // The item wanted from the system menu, set only from the Alt+Space key press until a step has
    // picked it up.
    std::optional<int> sysCommand_;
    // Answers for file dialogs still to come, oldest first; an empty optional cancels.
    std::deque<std::optional<std::string>> fileAnswers_;
};

} // namespace

int main(int argc, char** argv) {
    // Has to happen before QApplication is constructed, which chooses the platform plugin then. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // Windows come one after another here, a startup message and then the main window for example.
    // With Qt's default, closing the last visible one would ask the application to quit.
    application.setQuitOnLastWindowClosed(false);
    // Read after QApplication has taken out the options Qt handles itself, such as -platform, so
    // that the counts below see only the program's own.
    const QStringList args = QApplication::arguments();
    // Six arguments are the program name, --machine, DIR, SCRIPT, --screenshots and FOLDER;
    // without pictures there are four. The size is tested first, so args[4] and args[1] are read
    // only when they exist.
    const bool pictures = args.size() == 6 && args[4] == "--screenshots";
    if ((args.size() != 4 && !pictures) || args[1] != "--machine") {
        std::cerr << "usage: brisquel-qt-script --machine DIR SCRIPT [--screenshots FOLDER]\n";
        return tk::scripted::kScriptError;
    }
    const std::string machine = args[2].toStdString();
    tk::qtui::QtBackend backend(desktop::MachinePaths(machine));
    const tk::BackendScope installed(backend);
    std::ifstream file(args[3].toStdString(), std::ios::binary);
    if (!file) {
        std::cerr << "brisquel-qt-script: cannot read the script " << args[3].toStdString() << "\n";
        return tk::scripted::kScriptError;
    }
    // The braces make this a variable; with parentheses it could be parsed as a function
    // declaration.
    const std::string script{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    Player player(backend, script, pictures ? args[5] : QString());
    // Observer and first step must be in place before the calls below, which can already show a
    // message box: the box has to be recorded and needs a step to answer it, or the run would wait
    // there.
    backend.SetObserver(&player);
    player.Start();
    // The machine's problems reach the user as the desktop program shows them.
    desktop::ReportMachineProblems(machine, backend);
    try {
        desktop::UseMachine(machine, backend);
    } catch (const platform::sim::MachineError& error) {
        // Modal like other boxes: the step already waiting presses OK, and only then does the
        // program leave with status 1.
        backend.ShowMessage(nullptr, desktop::Caption(), desktop::MachineProblem(machine, error),
                            tk::MessageIcon::Error);
        std::cout.flush();
        return 1;
    }
    app::CBrisquelApp brisquel;
    // The script is played in the event loops that run inside this call.
    brisquel.InitInstance();
    // The player is destroyed before the backend, since it was declared later, so the backend must
    // let go of it first.
    backend.SetObserver(nullptr);
    std::cout.flush();
    return tk::scripted::kEnded;
}
