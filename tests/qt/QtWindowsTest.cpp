// Real Qt windows built from the templates by a small test program: user input goes in through Qt, the
// toolkit's model changes, and the widgets follow the model.
#include <algorithm>
#include <fstream>
#include <functional>

#include <stdexcept>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/qt/QtPolling.h"
#include "toolkit/Toolkit.h"
#include "toolkit/qt/FontDatabaseLoader.h"
#include "toolkit/qt/MessageBoxView.h"
#include "toolkit/qt/QtToolkit.h"

namespace {

using qttest::Backend;
using qttest::When;

QDialog* TopDialogWidget() {
    return Backend().TopDialogWidget();
}

QWidget* ControlWidget(int id) {
    return Backend().ControlWidget(id);
}

// Runs step while dialog's window is the innermost one; a dialog the step leaves open is then cancelled.
void WhileShown(tk::CDialog& dialog, std::function<void()> step) {
    When([&dialog] { return tk::TopmostDialog() == &dialog && TopDialogWidget() != nullptr; },
         [&dialog, step] {
             step();
             if (!dialog.IsEnded() && TopDialogWidget() != nullptr) {
                 ADD_FAILURE() << "the dialog is still open";
                 QTest::keyClick(TopDialogWidget(), Qt::Key_Escape);
             }
         });
}

template <class W>
W* Widget(int id) {
    return qobject_cast<W*>(ControlWidget(id));
}

tk::qtui::MessageBoxView* MessageBoxShown() {
    return dynamic_cast<tk::qtui::MessageBoxView*>(QApplication::activeModalWidget());
}

// The Trace Logging Options template with a little behaviour: the sequential box enables its size field and
// fills it in; Save refuses an empty size or 0: it fills in the base name, shows a message and moves the
// focus to the size field.
class OptionsProbeDlg : public tk::CDialog {
public:
    OptionsProbeDlg() : CDialog(res::kIdTraceOptionsDialog) {}

    bool OnCommand(int id) override {
        if (id == res::kIdOptSequential) {
            const bool on = IsDlgButtonChecked(id) != 0;
            EnableControl(res::kIdOptSequentialSize, on);
            SetDlgItemText(res::kIdOptSequentialSize, on ? "8" : "");
            return true;
        }
        if (id == res::kIdOptSave) {
            const std::string size = GetDlgItemText(res::kIdOptSequentialSize);
            if (size.empty() || size == "0") {
                SetDlgItemText(res::kIdOptBaseName, "C:\\checked.etl");
                tk::MessageBox(this, "Enter a size.\t", "Data Error", tk::MessageIcon::Error);
                GotoDlgCtrl(res::kIdOptSequentialSize);
                return true;
            }
            EndDialog(tk::IDOK);
            return true;
        }
        return CDialog::OnCommand(id);
    }
};

TEST(QtWindows, OptionsDialogFollowsTheModelAndEndsWithItsResult) {
    OptionsProbeDlg dialog;
    WhileShown(dialog, [&] {
        QDialog* window = TopDialogWidget();
        EXPECT_EQ(window->windowTitle(), "Trace Logging Options ...");
        auto* sequential = Widget<QCheckBox>(res::kIdOptSequential);
        auto* size = Widget<QLineEdit>(res::kIdOptSequentialSize);
        auto* level = Widget<QComboBox>(res::kIdOptLevel);
        ASSERT_TRUE(sequential && size && level);
        EXPECT_FALSE(size->isEnabled());
        EXPECT_TRUE(Widget<QPushButton>(res::kIdOptSave)->isDefault());

        // A click goes through the model, whose handler enables and fills the field.
        QTest::mouseClick(sequential, Qt::LeftButton);
        EXPECT_EQ(dialog.IsDlgButtonChecked(res::kIdOptSequential), 1);
        EXPECT_TRUE(sequential->isChecked());
        EXPECT_TRUE(dialog.IsControlEnabled(res::kIdOptSequentialSize));
        EXPECT_TRUE(size->isEnabled());
        EXPECT_EQ(size->text(), "8");

        // Typing: the field takes digits only, and no more than its limit.
        size->selectAll();
        QTest::keyClicks(size, "12a3");
        EXPECT_EQ(dialog.GetDlgItemText(res::kIdOptSequentialSize), "123");
        QTest::keyClicks(size, "4567");
        EXPECT_EQ(dialog.GetDlgItemText(res::kIdOptSequentialSize), "12345");
        EXPECT_EQ(size->text(), "12345");

        // The combo box shows the model's list; choosing an entry selects it in the model.
        ASSERT_EQ(level->count(), static_cast<int>(dialog.FindControl(res::kIdOptLevel)->list.size()));
        ASSERT_GT(level->count(), 2);
        level->setCurrentIndex(2);
        emit level->activated(2);
        EXPECT_EQ(dialog.FindControl(res::kIdOptLevel)->curSel, 2);
        EXPECT_EQ(dialog.FindControl(res::kIdOptLevel)->text, level->itemText(2).toStdString());

        // Save with a refused size: the message box shows over a window that already shows what the handler
        // changed before it, and afterwards the focus is on the field the handler named, its text selected.
        size->selectAll();
        QTest::keyClicks(size, "0");
        bool boxSeen = false;
        When(MessageBoxShown, [&] {
            boxSeen = true;
            tk::qtui::MessageBoxView* box = MessageBoxShown();
            EXPECT_EQ(box->windowTitle(), "Data Error");
            EXPECT_EQ(box->Text(), "Enter a size.\t");
            EXPECT_EQ(box->Icon(), tk::MessageIcon::Error);
            EXPECT_EQ(size->text(), "0");
            EXPECT_EQ(Widget<QLineEdit>(res::kIdOptBaseName)->text(), "C:\\checked.etl");
            box->Button(0)->click();
        });
        QTest::mouseClick(Widget<QPushButton>(res::kIdOptSave), Qt::LeftButton);
        EXPECT_TRUE(boxSeen);
        EXPECT_FALSE(dialog.IsEnded());
        EXPECT_EQ(dialog.FocusedControl(), res::kIdOptSequentialSize);
        EXPECT_EQ(window->focusWidget(), size);
        EXPECT_EQ(size->selectedText(), "0");

        // Typing replaces the selected text; Enter in the field presses the default button: now the dialog
        // ends.
        QTest::keyClicks(size, "4");
        EXPECT_EQ(dialog.GetDlgItemText(res::kIdOptSequentialSize), "4");
        QTest::keyClick(size, Qt::Key_Return);
        EXPECT_TRUE(dialog.IsEnded());
    });
    EXPECT_EQ(dialog.DoModal(), tk::IDOK);
    EXPECT_EQ(TopDialogWidget(), nullptr);
}

// The program's texts are code page 1252, as the platform layer and the machine keep them: 0x80..0x9F are the
// euro sign, typographic quotes and the like, not control characters.
TEST(QtTexts, AreCodePage1252BothWays) {
    struct Case {
        std::string ansi;
        const char* utf8;
    };
    const Case cases[] = {
        {"\x80", "€"},      {"\x82\x84\x85", "‚„…"},    {"\x8a\x9a\x9f", "ŠšŸ"},
        {"\xe9\xff", "éÿ"}, {"C:\\x.bqc", "C:\\x.bqc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tk::qtui::FromAnsi(c.ansi), QString::fromUtf8(c.utf8)) << c.utf8;
        EXPECT_EQ(tk::qtui::ToAnsi(QString::fromUtf8(c.utf8)), c.ansi) << c.utf8;
    }
    // Every byte comes back, the five the code page leaves undefined included.
    std::string all;
    for (int byte = 1; byte < 256; ++byte) {
        all += static_cast<char>(byte);
    }
    EXPECT_EQ(tk::qtui::ToAnsi(tk::qtui::FromAnsi(all)), all);
    // A character the code page has not becomes "?".
    EXPECT_EQ(tk::qtui::ToAnsi(QString::fromUtf8("a\u0100b\U0001F600")), "a?b?");
}

TEST(QtWindows, TextsShownAndTypedAreCodePage1252) {
    OptionsProbeDlg dialog;
    WhileShown(dialog, [&] {
        dialog.SetDlgItemText(res::kIdOptBaseName, "C:\\\x80\x93.etl");
        Backend().SyncAll();
        auto* name = Widget<QLineEdit>(res::kIdOptBaseName);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QString::fromUtf8("C:\\€“.etl"));
        name->setFocus();
        name->end(false);
        QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString::fromUtf8("Ÿ"), Qt::NoModifier);
        EXPECT_EQ(dialog.GetDlgItemText(res::kIdOptBaseName), "C:\\\x80\x93.etl\x9f");
        QTest::keyClick(TopDialogWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.DoModal(), tk::IDCANCEL);
}

TEST(QtWindows, EscapeAndTheCloseBoxCancel) {
    const std::function<void(QDialog*)> ways[] = {
        [](QDialog* window) { QTest::keyClick(window, Qt::Key_Escape); },
        [](QDialog* window) { window->close(); },
        [](QDialog*) { QTest::mouseClick(Widget<QPushButton>(tk::IDCANCEL), Qt::LeftButton); },
    };
    for (const auto& way : ways) {
        tk::CDialog dialog(res::kIdGlobalLoggerOptionsDialog);
        WhileShown(dialog, [&] { way(TopDialogWidget()); });
        EXPECT_EQ(dialog.DoModal(), tk::IDCANCEL);
    }
}

// The Welcome template with two entries in its list.
class ChooserProbeDlg : public tk::CDialog {
public:
    ChooserProbeDlg() : CDialog(res::kIdWelcomeDialog) {}
    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        tk::CComboBox combo;
        combo.Bind(*this, res::kIdWelcomeCombo);
        combo.AddString("Torsey");
        combo.AddString("Quillmount Kvel");
        return true;
    }
};

TEST(QtWindows, ComboBoxTakesTypingAndChoicesAndEnterPressesTheDefaultButton) {
    ChooserProbeDlg dialog;
    WhileShown(dialog, [&] {
        auto* combo = Widget<QComboBox>(res::kIdWelcomeCombo);
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), "Quillmount Kvel"); // the list is sorted by the model

        // Typed text is the field's text.
        QTest::keyClicks(combo->lineEdit(), "Kv");
        EXPECT_EQ(dialog.GetDlgItemText(res::kIdWelcomeCombo), "Kv");
        EXPECT_EQ(combo->currentText(), "Kv");

        // Choosing an entry selects it; typing into the chosen text then leaves the entry, and the text and
        // the cursor stay where the typing put them.
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        EXPECT_EQ(dialog.FindControl(res::kIdWelcomeCombo)->curSel, 1);
        EXPECT_EQ(dialog.GetDlgItemText(res::kIdWelcomeCombo), "Torsey");
        combo->lineEdit()->setCursorPosition(3);
        QTest::keyClicks(combo->lineEdit(), "x");
        EXPECT_EQ(dialog.FindControl(res::kIdWelcomeCombo)->curSel, -1);
        EXPECT_EQ(dialog.GetDlgItemText(res::kIdWelcomeCombo), "Torxsey");
        EXPECT_EQ(combo->currentText(), "Torxsey");
        EXPECT_EQ(combo->lineEdit()->cursorPosition(), 4);

        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(dialog.DoModal(), tk::IDOK);
}

// The main window template with two pages, a menu item that toggles its check mark, a command that ticks
// every box of the page on top, and an item added to the system menu.
class SheetProbeDlg : public tk::CDialog {
public:
    SheetProbeDlg() : CDialog(res::kIdMainDialog) {}

    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        tk::CMenu* system = GetSystemMenu(false);
        system->AppendSeparator();
        system->AppendItem(res::kSysCmdAbout, "&About Probe...");
        SetIcon(res::kIdMainIcon, true);
        SetIcon(res::kIdMainIcon, false);
        GetMenu()->EnableMenuItem(res::kCmdSaveOnExit, true);
        sheet.AddPage(kvel);
        sheet.AddPage(torsey);
        sheet.Create(*this, 20, 25);
        return true;
    }

    bool OnCommand(int id) override {
        switch (id) {
        case res::kCmdSaveOnExit:
            saveOnExit = !saveOnExit;
            GetMenu()->GetSubMenu(0)->CheckMenuItem(id, saveOnExit);
            return true;
        case res::kCmdSelectAll:
            for (const tk::Control& control : sheet.GetActivePage()->Controls()) {
                if (control.kind == res::ControlKind::CheckBox) {
                    sheet.GetActivePage()->CheckDlgButton(control.id, 1);
                }
            }
            return true;
        case res::kCmdCloseExit:
            EndDialog(tk::IDCANCEL);
            return true;
        default:
            return CDialog::OnCommand(id);
        }
    }

    void OnSysCommand(int id) override {
        if ((id & 0xFFF0) == res::kSysCmdAbout) {
            ++aboutCount;
        } else {
            CDialog::OnSysCommand(id);
        }
    }

    tk::CPropertyPage kvel{res::kIdKvelPage};
    tk::CPropertyPage torsey{res::kIdTorseyPage};
    tk::CPropertyPage third{res::kIdOrvalundPage};
    tk::CPropertySheet sheet;
    bool saveOnExit = true;
    int aboutCount = 0;
};

int FirstCheckBox(const tk::CWnd& window) {
    for (const tk::Control& control : window.Controls()) {
        if (control.kind == res::ControlKind::CheckBox) {
            return control.id;
        }
    }
    return 0;
}

TEST(QtWindows, MainWindowWithPagesMenuAndSystemMenu) {
    SheetProbeDlg dialog;
    WhileShown(dialog, [&] {
        QDialog* window = TopDialogWidget();
        EXPECT_FALSE(window->windowIcon().isNull());
        auto* tabs = window->findChild<QTabWidget*>("sheet");
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->pos(), QPoint(20, 25));
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), "Quillmount Kvel");
        EXPECT_EQ(tabs->tabText(1), "Torsey");
        // Only the first page has its window, and so its widgets.
        EXPECT_FALSE(dialog.torsey.HasWindow());
        EXPECT_NE(tabs->widget(0)->findChild<QCheckBox*>(), nullptr);
        EXPECT_EQ(tabs->widget(1)->findChild<QCheckBox*>(), nullptr);
        EXPECT_FALSE(Widget<QPushButton>(res::kIdApply)->isEnabled());
        // The page area shows the whole page, and no check box cuts its text off.
        const res::DialogTemplate& page = dialog.kvel.Template();
        const QSize pageSize = tk::qtui::DialogToPixels(0, 0, page.cx, page.cy,
                                                        tk::qtui::BaseUnitsOf(tk::qtui::TemplateFont(page)))
                                   .size();
        EXPECT_GE(tabs->widget(0)->width(), pageSize.width());
        EXPECT_GE(tabs->widget(0)->height(), pageSize.height());
        for (QCheckBox* each : tabs->widget(0)->findChildren<QCheckBox*>()) {
            EXPECT_GE(each->width(), each->sizeHint().width()) << each->text().toStdString();
        }

        // A page's check box, clicked, ticks in the page's model.
        const int box = FirstCheckBox(dialog.kvel);
        QTest::mouseClick(Widget<QCheckBox>(box), Qt::LeftButton);
        EXPECT_EQ(dialog.kvel.IsDlgButtonChecked(box), 1);

        // Menu items: the check mark follows the model; a command's effect shows on the page.
        auto* saveOnExit = window->findChild<QAction*>(QStringLiteral("menu-%1").arg(res::kCmdSaveOnExit));
        ASSERT_NE(saveOnExit, nullptr);
        EXPECT_TRUE(saveOnExit->isEnabled());
        EXPECT_TRUE(saveOnExit->isChecked());
        // The menu bar and its menus are in the window's font, as its controls are: the window needs no
        // second font to be loaded and drawn.
        auto* menuBar = window->findChild<QMenuBar*>(QStringLiteral("menu-bar"));
        ASSERT_NE(menuBar, nullptr);
        const std::string controlsFont = Widget<QCheckBox>(box)->font().toString().toStdString();
        EXPECT_EQ(menuBar->font().toString().toStdString(), controlsFont);
        for (QMenu* menu : menuBar->findChildren<QMenu*>()) {
            EXPECT_EQ(menu->font().toString().toStdString(), controlsFont) << menu->title().toStdString();
        }
        saveOnExit->trigger();
        EXPECT_FALSE(dialog.saveOnExit);
        EXPECT_FALSE(saveOnExit->isChecked());
        window->findChild<QAction*>(QStringLiteral("menu-%1").arg(res::kCmdSelectAll))->trigger();
        for (QCheckBox* each : tabs->widget(0)->findChildren<QCheckBox*>()) {
            EXPECT_TRUE(each->isChecked()) << each->text().toStdString();
        }

        // Bringing the second tab to the front makes its page's window, then its widgets. It is the user's
        // choice of a tab: the tabs take the focus from the check box.
        EXPECT_EQ(dialog.kvel.FocusedControl(), box);
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        EXPECT_EQ(dialog.kvel.FocusedControl(), 0);
        EXPECT_EQ(dialog.FocusedControl(), 0);
        EXPECT_EQ(window->focusWidget(), bar);
        EXPECT_TRUE(dialog.torsey.HasWindow());
        EXPECT_EQ(dialog.sheet.GetActiveIndex(), 1);
        EXPECT_EQ(tabs->currentIndex(), 1);
        const int torseyBox = FirstCheckBox(dialog.torsey);
        ASSERT_NE(Widget<QCheckBox>(torseyBox), nullptr);
        EXPECT_EQ(Widget<QCheckBox>(torseyBox)->parentWidget(), tabs->widget(1));

        // The system menu's added item is offered in the window's own menu (Alt+Space).
        When([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
             [] {
                 auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 for (QAction* action : popup->actions()) {
                     if (action->text() == "&About Probe...") {
                         popup->setActiveAction(action);
                     }
                 }
                 QTest::keyClick(popup, Qt::Key_Return);
             });
        QTest::keyClick(window, Qt::Key_Space, Qt::AltModifier);
        EXPECT_EQ(dialog.aboutCount, 1);

        QTest::mouseClick(Widget<QPushButton>(res::kCmdCloseExit), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.DoModal(), tk::IDCANCEL);
}

// Whether an image format plugin is loaded in this process.
bool ImageFormatPluginLoaded() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/imageformats/") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The menu bar's pictures are drawn, not read from files: reading one loads every image format plugin and
// the libraries under them, a good part of the memory a small window takes.
TEST(QtWindows, TheMainWindowReadsNoImageFile) {
    if (ImageFormatPluginLoaded()) {
        GTEST_SKIP() << "an earlier test in this process read an image";
    }
    SheetProbeDlg dialog;
    WhileShown(dialog, [&] {
        ASSERT_NE(TopDialogWidget()->findChild<QMenuBar*>(), nullptr);
        EXPECT_FALSE(ImageFormatPluginLoaded());
        QTest::mouseClick(Widget<QPushButton>(res::kCmdCloseExit), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.DoModal(), tk::IDCANCEL);
}

TEST(QtWindows, PageKeysSwitchPagesAsTheUsersTabChoice) {
    SheetProbeDlg dialog;
    dialog.sheet.AddPage(dialog.third);
    WhileShown(dialog, [&] {
        QDialog* window = TopDialogWidget();
        auto* tabs = window->findChild<QTabWidget*>("sheet");
        ASSERT_NE(tabs, nullptr);
        const struct {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int active;
        } presses[] = {
            {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1},
            {"Ctrl+PgDn", Qt::Key_PageDown, Qt::ControlModifier, 2},
            {"Ctrl+Tab past the last page", Qt::Key_Tab, Qt::ControlModifier, 0},
            {"Ctrl+Shift+Tab before the first page", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
             2},
            {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, 1},
        };
        for (const auto& press : presses) {
            SCOPED_TRACE(press.name);
            // From a check box of the page on top, as the user would press the keys there.
            tk::CPropertyPage* page = dialog.sheet.GetActivePage();
            const int box = FirstCheckBox(*page);
            QTest::mouseClick(Widget<QCheckBox>(box), Qt::LeftButton);
            ASSERT_EQ(page->FocusedControl(), box);
            QTest::keyClick(window->focusWidget(), press.key, press.modifiers);
            EXPECT_EQ(dialog.sheet.GetActiveIndex(), press.active);
            EXPECT_EQ(tabs->currentIndex(), press.active);
            EXPECT_TRUE(dialog.sheet.GetActivePage()->HasWindow());
            EXPECT_EQ(page->FocusedControl(), 0);
        }
        // From a button of the window itself as well.
        QTest::mouseClick(Widget<QPushButton>(res::kCmdSaveSettings), Qt::LeftButton);
        QTest::keyClick(window->focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(dialog.sheet.GetActiveIndex(), 2);
        QTest::mouseClick(Widget<QPushButton>(res::kCmdCloseExit), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.DoModal(), tk::IDCANCEL);
}

// Each test runs in a process of its own: here the font list is still being read on the loader's thread
// when the main thread first measures a font.
TEST(QtFonts, AFontMeasuredWhileTheListIsReadMeasuresAsAfterwards) {
    const QFont font = tk::qtui::TemplateFont(*res::FindDialog(res::kIdMainDialog));
    tk::qtui::BaseUnits during;
    {
        const tk::qtui::FontDatabaseLoader loader;
        during = tk::qtui::BaseUnitsOf(font);
    }
    const tk::qtui::BaseUnits after = tk::qtui::BaseUnitsOf(font);
    EXPECT_GT(during.x, 0);
    EXPECT_EQ(during.x, after.x);
    EXPECT_EQ(during.y, after.y);
}

TEST(QtWindows, DialogUnitsKeepTheDesignedProportions) {
    // Windows' own figures for "MS Sans Serif" 8 points: 6 x 13 pixels a base unit.
    EXPECT_EQ(tk::qtui::DialogToPixels(0, 0, 513, 333, {6, 13}), QRect(0, 0, 770, 541));
    EXPECT_EQ(tk::qtui::DialogToPixels(310, 308, 60, 18, {6, 13}), QRect(465, 501, 90, 29));

    // With any font the window and its controls keep the template's proportions, and a larger font makes
    // a larger window.
    const res::DialogTemplate& main = *res::FindDialog(res::kIdMainDialog);
    QFont small = tk::qtui::TemplateFont(main);
    QFont large = small;
    large.setPointSize(16);
    const QRect smallRect = tk::qtui::DialogToPixels(0, 0, main.cx, main.cy, tk::qtui::BaseUnitsOf(small));
    const QRect largeRect = tk::qtui::DialogToPixels(0, 0, main.cx, main.cy, tk::qtui::BaseUnitsOf(large));
    EXPECT_GT(largeRect.width(), smallRect.width() * 3 / 2);
    const double smallShape = double(smallRect.width()) / smallRect.height();
    const double largeShape = double(largeRect.width()) / largeRect.height();
    EXPECT_NEAR(smallShape, largeShape, 0.01 * smallShape);

    // The window shown uses the same conversion: its client area and a button sit where the template says.
    tk::CDialog dialog(res::kIdTraceOptionsDialog);
    WhileShown(dialog, [&] {
        const res::DialogTemplate& tmpl = dialog.Template();
        const tk::qtui::BaseUnits units = tk::qtui::BaseUnitsOf(tk::qtui::TemplateFont(tmpl));
        EXPECT_GT(units.x, 3);
        EXPECT_GT(units.y, 8);
        auto* client = TopDialogWidget()->findChild<QWidget*>("client");
        EXPECT_EQ(client->size(), tk::qtui::DialogToPixels(0, 0, tmpl.cx, tmpl.cy, units).size());
        EXPECT_EQ(Widget<QPushButton>(tk::IDCANCEL)->geometry(),
                  tk::qtui::DialogToPixels(298, 201, 50, 14, units));
        QTest::keyClick(TopDialogWidget(), Qt::Key_Escape);
    });
    dialog.DoModal();
}

// A command whose platform layer gives up (an exception) ends there: the reporter hears of it and the window
// stays, ready for the next command.
class FailingProbeDlg : public tk::CDialog {
public:
    FailingProbeDlg() : CDialog(res::kIdGlobalLoggerOptionsDialog) {}
    bool OnCommand(int id) override {
        if (id == res::kIdOptSave && ++saves == 1) {
            SetDlgItemText(res::kIdOptBaseName, "C:\\before.etl");
            throw std::runtime_error("the machine is gone");
        }
        return CDialog::OnCommand(id);
    }
    int saves = 0;
};

TEST(QtWindows, ACommandThatFailsLeavesTheWindowOpen) {
    std::vector<std::string> reported;
    Backend().SetFailureReporter([&](const std::exception& error) { reported.push_back(error.what()); });
    FailingProbeDlg dialog;
    WhileShown(dialog, [&] {
        QTest::mouseClick(Widget<QPushButton>(res::kIdOptSave), Qt::LeftButton);
        EXPECT_EQ(reported, std::vector<std::string>{"the machine is gone"});
        EXPECT_FALSE(dialog.IsEnded());
        EXPECT_EQ(Widget<QLineEdit>(res::kIdOptBaseName)->text(), "C:\\before.etl"); // what it did until then
        QTest::keyClick(TopDialogWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.DoModal(), tk::IDCANCEL);
    EXPECT_EQ(dialog.saves, 1);
    Backend().SetFailureReporter(nullptr);
}

// Every control of a window lies inside it, and the window with a window manager's frame inside the screen's
// free area: at any scale factor (ctest runs these at 1.5 and 2 too), every control can be reached.
void ExpectWithinScreenAndReach(const tk::CWnd& model, QDialog* window) {
    const QRect free = window->screen()->availableGeometry();
    const qreal ratio = window->devicePixelRatio();
    const QSize framed = window->size() + QSize(static_cast<int>(16 / ratio), static_cast<int>(48 / ratio));
    EXPECT_LE(framed.width(), free.width()) << "scale " << ratio;
    EXPECT_LE(framed.height(), free.height()) << "scale " << ratio;
    for (const tk::Control& control : model.Controls()) {
        QWidget* widget = ControlWidget(control.id);
        if (control.id == res::kIdStatic || widget == nullptr) {
            continue;
        }
        const QRect place(widget->mapTo(window, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window->rect().contains(place)) << "control " << control.id << " at scale " << ratio;
        // A check box's square is drawn whole: it lies within the box's widget.
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect square = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            EXPECT_TRUE(box->rect().contains(square))
                << "the square of box " << control.id << " at scale " << ratio << ": " << square.y() << "+"
                << square.height() << " in " << box->height();
        }
    }
}

TEST(QtFit, TheMainWindowAndItsPagesFitTheScreen) {
    SheetProbeDlg dialog;
    WhileShown(dialog, [&] {
        QDialog* window = TopDialogWidget();
        auto* tabs = window->findChild<QTabWidget*>("sheet");
        ASSERT_NE(tabs, nullptr);
        for (int index = 0; index < tabs->count(); ++index) {
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
            ExpectWithinScreenAndReach(*dialog.sheet.GetActivePage(), window);
        }
        ExpectWithinScreenAndReach(dialog, window);
        QTest::keyClick(window, Qt::Key_Escape);
    });
    dialog.DoModal();
}

// What a screen reader is told of each control of the window shown: through Qt's accessibility interface, the
// control's name as the toolkit gives it (its text, a field's label).
void ExpectNamed(const tk::CWnd& model) {
    for (std::size_t index = 0; index < model.Controls().size(); ++index) {
        const tk::Control& control = model.Controls()[index];
        QWidget* widget = control.id == res::kIdStatic ? nullptr : ControlWidget(control.id);
        if (widget == nullptr) {
            continue;
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(face, nullptr) << control.id;
        const std::string name = tk::AccessibleName(model.Template(), index);
        EXPECT_FALSE(name.empty()) << control.id;
        EXPECT_EQ(face->text(QAccessible::Name).toStdString(), name) << "control " << control.id;
    }
}

TEST(QtAccessibility, EveryControlOfEveryWindowHasItsName) {
    SheetProbeDlg main;
    WhileShown(main, [&] {
        QDialog* window = TopDialogWidget();
        auto* tabs = window->findChild<QTabWidget*>("sheet");
        ASSERT_NE(tabs, nullptr);
        for (int index = 0; index < tabs->count(); ++index) {
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
            ExpectNamed(*main.sheet.GetActivePage());
        }
        ExpectNamed(main);
        QTest::keyClick(window, Qt::Key_Escape);
    });
    main.DoModal();
    for (const int id : {res::kIdTraceOptionsDialog, res::kIdGlobalLoggerOptionsDialog, res::kIdWelcomeDialog,
                         res::kIdAboutDialog}) {
        tk::CDialog dialog(id);
        WhileShown(dialog, [&] {
            ExpectNamed(dialog);
            QTest::keyClick(TopDialogWidget(), Qt::Key_Escape);
        });
        dialog.DoModal();
    }
}

TEST(QtFit, TheOptionsDialogFitsTheScreen) {
    OptionsProbeDlg dialog;
    WhileShown(dialog, [&] {
        ExpectWithinScreenAndReach(dialog, TopDialogWidget());
        QTest::keyClick(TopDialogWidget(), Qt::Key_Escape);
    });
    dialog.DoModal();
}

// The control with the keyboard focus shows Windows' dotted rectangle inside it, whichever way the focus
// came.
TEST(QtStyle, TheFocusedButtonAndCheckBoxShowADottedRectangle) {
    QPushButton button(QStringLiteral("Apply"));
    QCheckBox box(QStringLiteral("SSCI"));
    for (QWidget* widget : {static_cast<QWidget*>(&button), static_cast<QWidget*>(&box)}) {
        widget->resize(90, 26);
        const auto picture = [widget](bool focused) {
            QImage image(widget->size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            if (auto* push = qobject_cast<QPushButton*>(widget)) {
                QStyleOptionButton option;
                option.initFrom(push);
                option.text = push->text();
                option.state.setFlag(QStyle::State_HasFocus, focused);
                widget->style()->drawControl(QStyle::CE_PushButton, &option, &painter, widget);
            } else {
                auto* check = qobject_cast<QCheckBox*>(widget);
                QStyleOptionButton option;
                option.initFrom(check);
                option.text = check->text();
                option.state.setFlag(QStyle::State_HasFocus, focused);
                widget->style()->drawControl(QStyle::CE_CheckBox, &option, &painter, widget);
            }
            return image;
        };
        const QImage plain = picture(false);
        const QImage focused = picture(true);
        // Along some row the focus adds pixels of the text's colour, each beside one it leaves alone: a
        // dotted line.
        const QRgb text = widget->palette().color(QPalette::WindowText).rgb();
        int dots = 0;
        for (int y = 0; y < focused.height(); ++y) {
            int row = 0;
            for (int x = 0; x + 1 < focused.width(); ++x) {
                row += focused.pixel(x, y) == text && plain.pixel(x, y) != text &&
                       focused.pixel(x + 1, y) != text;
            }
            dots = std::max(dots, row);
        }
        EXPECT_GE(dots, 8) << widget->metaObject()->className();
    }
}

TEST(QtMessageBoxes, WithoutOwnerAndWithItsIcon) {
    for (const tk::MessageIcon icon : {tk::MessageIcon::Error, tk::MessageIcon::Warning,
                                       tk::MessageIcon::Information, tk::MessageIcon::None}) {
        When(MessageBoxShown, [icon] {
            EXPECT_EQ(MessageBoxShown()->Icon(), icon);
            EXPECT_EQ(MessageBoxShown()->findChild<QLabel*>("message-icon") != nullptr,
                      icon != tk::MessageIcon::None);
            EXPECT_EQ(MessageBoxShown()->Text(), "Done.\t\n");
            QTest::keyClick(MessageBoxShown(), Qt::Key_Return);
        });
        EXPECT_EQ(tk::MessageBox(nullptr, "Done.\t\n", "Start Trace Logging", icon), tk::IDOK);
    }
}

// As Windows' message box: a close box as the only window button, a button without a picture, and the text
// wrapped only where it would pass four fifths of the screen.
TEST(QtMessageBoxes, LaidOutAsOnWindows) {
    const QFontMetrics metrics(QApplication::font("QMessageBox"));
    const int screen = QGuiApplication::primaryScreen()->geometry().width();
    const int room = screen * 4 / 5 - 48; // less the icon and the space beside it
    QString line = QStringLiteral("Start");
    while (metrics.horizontalAdvance(line + QStringLiteral(" word")) < room - 10) {
        line += QStringLiteral(" word");
    }
    ASSERT_GT(metrics.horizontalAdvance(line), 500) << "a line Qt's own message box would wrap";
    const std::string longLine = line.toStdString();
    const std::string twoLines = longLine + " " + longLine;
    for (const std::string& text : {longLine, twoLines}) {
        When(MessageBoxShown, [&] {
            tk::qtui::MessageBoxView* box = MessageBoxShown();
            const Qt::WindowFlags flags = box->windowFlags();
            EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
            EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            EXPECT_EQ(box->minimumSize(), box->maximumSize()); // not resizable
            EXPECT_TRUE(box->Button(0)->icon().isNull());
            const auto* label = box->findChild<QWidget*>("message-text");
            const int lines = label->height() / metrics.lineSpacing();
            EXPECT_EQ(lines, text == longLine ? 1 : 2) << label->width();
            if (text == longLine) {
                // Ctrl+C copies the box as Windows' does.
                QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
                const QString rule = QStringLiteral("---------------------------\r\n");
                EXPECT_EQ(QGuiApplication::clipboard()->text(), rule + "Start Trace Logging\r\n" + rule +
                                                                    QString::fromStdString(text) + "\r\n" +
                                                                    rule + "OK   \r\n" + rule);
            }
            EXPECT_LE(box->width(), screen);
            QTest::keyClick(MessageBoxShown(), Qt::Key_Escape);
        });
        EXPECT_EQ(tk::MessageBox(nullptr, text, "Start Trace Logging", tk::MessageIcon::Error), tk::IDOK);
    }
}

} // namespace
