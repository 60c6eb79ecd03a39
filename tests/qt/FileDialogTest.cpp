// The file dialogs live on the simulated machine: Windows paths shown and typed, only the machine reachable,
// the program's filter, default extension, initial name and options kept.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/sim/WindowsPaths.h"
#include "tests/qt/QtPolling.h"
#include "toolkit/qt/MachineFileDialog.h"
#include "toolkit/qt/MessageBoxView.h"
#include "toolkit/qt/QtToolkit.h"

namespace {

namespace fs = std::filesystem;
using qttest::When;
using tk::qtui::JoinWindowsPath;
using tk::qtui::MachineFileDialog;

TEST(WindowsPathsTyped, JoinTheFolderShown) {
    struct Case {
        const char* folder;
        const char* typed;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"C:\\cfg", "C:\\NewTrace.etl", "C:\\NewTrace.etl"},
        {"C:\\cfg", "old.bqc", "C:\\cfg\\old.bqc"},
        {"C:\\", "c:/Dir/./f.bqc", "C:\\Dir\\f.bqc"},
        {"C:\\cfg", "..\\x.bqc", "C:\\x.bqc"},
        {"C:\\cfg", "\\top.bqc", "C:\\top.bqc"},
        {"C:\\cfg", "C:", "C:\\"},
        {"C:\\", "..\\x.bqc", std::nullopt},
        {"C:\\cfg", "sub\\..\\..\\..\\x", std::nullopt},
        {"C:\\", "C:name.bqc", std::nullopt},
        {"C:\\", "\\\\server\\share\\f.bqc", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinWindowsPath(c.folder, c.typed), c.path) << c.folder << " + " << c.typed;
    }
}

TEST(WindowsPathsTyped, FiltersAndDefaultExtension) {
    const auto filters = tk::qtui::ParseFileFilter("Brisquel Files (*.bqc)|*.bqc|Traces|*.etl;*.log||");
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].description, "Brisquel Files (*.bqc)");
    EXPECT_EQ(filters[1].patterns, (std::vector<std::string>{"*.etl", "*.log"}));

    EXPECT_EQ(tk::qtui::AppendDefaultExtension("C:\\cfg\\first", "bqc"), "C:\\cfg\\first.bqc");
    EXPECT_EQ(tk::qtui::AppendDefaultExtension("C:\\cfg\\first.txt", "bqc"), "C:\\cfg\\first.txt");
    EXPECT_EQ(tk::qtui::AppendDefaultExtension("C:\\a.b\\first", "bqc"), "C:\\a.b\\first.bqc");
    EXPECT_EQ(tk::qtui::AppendDefaultExtension("C:\\first", ""), "C:\\first");
}

// A machine with C:\top.bqc, C:\cfg\old.bqc, C:\cfg\notes.txt, an empty C:\Program Files, and a host link
// C:\out that leads to a folder outside the machine holding secret.bqc.
class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        root =
            fs::temp_directory_path() /
            ("brisquel-qt-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        machine = root / "machine";
        fs::create_directories(machine / "drive_c/cfg");
        fs::create_directories(machine / "drive_c/Program Files");
        fs::create_directories(root / "outside");
        std::ofstream(machine / "drive_c/top.bqc") << "x";
        std::ofstream(machine / "drive_c/cfg/old.bqc") << "x";
        std::ofstream(machine / "drive_c/cfg/notes.txt") << "x";
        std::ofstream(root / "outside/secret.bqc") << "x";
        fs::create_directory_symlink(root / "outside", machine / "drive_c/out");
        // The file dialogs reach the machine as the desktop program's do: through the machine's own mapping.
        backend.emplace([machine = machine](std::string_view path, fs::path* host) -> unsigned {
            return platform::sim::ResolveWindowsPath(machine, path, host);
        });
        installed.emplace(*backend);
    }
    void TearDown() override {
        installed.reset();
        backend.reset();
        fs::remove_all(root);
    }

    static tk::FileDialogRequest Request(bool open) {
        tk::FileDialogRequest request;
        request.open = open;
        request.filter = "Brisquel Configuration (*.bqc)|*.bqc||";
        request.defaultExtension = "bqc";
        request.initialName = open ? "*.bqc" : "Orvalund.bqc";
        request.flags = tk::OFN_HIDEREADONLY | (open ? tk::OFN_FILEMUSTEXIST : tk::OFN_OVERWRITEPROMPT);
        return request;
    }

    static MachineFileDialog* Shown() {
        return dynamic_cast<MachineFileDialog*>(QApplication::activeModalWidget());
    }
    static tk::qtui::MessageBoxView* MessageShown() {
        return dynamic_cast<tk::qtui::MessageBoxView*>(QApplication::activeModalWidget());
    }
    template <class W>
    static W* Part(const char* name) {
        return Shown()->findChild<W*>(QString::fromLatin1(name));
    }

    // A double click on an entry of a list, as the user gives it: a press and release, then the double click.
    static void DoubleClick(QListWidget* list, int row) {
        ASSERT_NE(list->item(row), nullptr);
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    // The field in which an entry's name is being edited, or null.
    static QLineEdit* Editor(QListWidget* list) {
        for (QLineEdit* edit : list->viewport()->findChildren<QLineEdit*>()) {
            if (edit->isVisible()) {
                return edit;
            }
        }
        return nullptr;
    }

    // Types text into the name field and presses Enter, as the user would.
    static void TypeName(const QString& text) {
        auto* name = Part<QLineEdit>("file-name");
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Backspace);
        QTest::keyClicks(name, text);
        QTest::keyClick(name, Qt::Key_Return);
    }

    // Types text and expects a message that keeps the dialog open; its text must begin with shown and must
    // not name anything of the host. Answers it with button (0: OK or Yes, 1: No).
    void TypeRefused(const QString& text, const QString& shown, int button = 0) {
        bool seen = false;
        When(MessageShown, [&] {
            seen = true;
            const QString message = MessageShown()->Text();
            EXPECT_TRUE(message.startsWith(shown)) << message.toStdString();
            if (!text.contains(QString::fromStdString(root.string()))) {
                EXPECT_FALSE(message.contains(QString::fromStdString(root.string())))
                    << message.toStdString();
            }
            MessageShown()->Button(button)->click();
        });
        TypeName(text);
        EXPECT_TRUE(seen) << text.toStdString();
    }

    // Runs the toolkit's file dialog with step as the user; a dialog step leaves open is cancelled.
    static std::optional<std::string> Run(const tk::FileDialogRequest& request,
                                          std::function<void(MachineFileDialog*)> step) {
        When([] { return Shown() != nullptr; },
             [step] {
                 MachineFileDialog* dialog = Shown();
                 step(dialog);
                 if (dialog->isVisible()) {
                     ADD_FAILURE() << "the file dialog is still open";
                     dialog->reject();
                 }
             });
        return tk::FileDialog(nullptr, request);
    }

    fs::path root;
    fs::path machine;
    std::optional<tk::qtui::QtBackend> backend;
    std::optional<tk::BackendScope> installed;
};

TEST_F(FileDialogs, ShowTheMachineInWindowsPaths) {
    tk::FileDialogRequest request = Request(false);
    request.initialName = "C:\\cfg\\first";
    const auto chosen = Run(request, [](MachineFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Save As");
        EXPECT_EQ(dialog->Folder(), "C:\\cfg");
        auto* lookIn = Part<QComboBox>("look-in");
        EXPECT_EQ(lookIn->currentData().toString(), "C:\\cfg");
        EXPECT_EQ(lookIn->itemData(0).toString(), "C:\\");
        EXPECT_EQ(Part<QLineEdit>("file-name")->text(), "first");
        EXPECT_EQ(dialog->Listed(), QStringList{"old.bqc"}); // the filter hides notes.txt
        auto* drives = Part<QListWidget>("drives");
        ASSERT_EQ(drives->count(), 1);
        EXPECT_EQ(drives->item(0)->text(), "C:");

        // Up to the drive's root: its folders, never the host link out of the machine.
        QTest::mouseClick(Part<QToolButton>("up"), Qt::LeftButton);
        EXPECT_EQ(dialog->Folder(), "C:\\");
        EXPECT_FALSE(Part<QToolButton>("up")->isEnabled());
        EXPECT_EQ(dialog->Listed(), (QStringList{"cfg\\", "Program Files\\", "top.bqc"}));
        // A folder opened from the list, and the drive from the side bar.
        DoubleClick(Part<QListWidget>("files"), 1);
        EXPECT_EQ(dialog->Folder(), "C:\\Program Files");
        QTest::mouseClick(drives->viewport(), Qt::LeftButton, {},
                          drives->visualItemRect(drives->item(0)).center());
        EXPECT_EQ(dialog->Folder(), "C:\\");

        // A full Windows path typed in any folder is that path.
        TypeName("C:\\NewTrace.etl");
    });
    EXPECT_EQ(chosen, "C:\\NewTrace.etl");

    // The next dialog opens where the last file was chosen.
    Run(Request(true), [](MachineFileDialog* dialog) {
        EXPECT_EQ(dialog->Folder(), "C:\\");
        EXPECT_EQ(Part<QLineEdit>("file-name")->text(), "*.bqc");
        dialog->reject();
    });
}

TEST_F(FileDialogs, TypedNamesAreRelativeToTheFolderShownInAnyLetterCase) {
    const std::pair<QString, std::string> cases[] = {
        {"C:\\top.bqc", "C:\\top.bqc"},   // typed in full: the Load Settings case
        {"CFG\\OLD", "C:\\CFG\\OLD.bqc"}, // relative, with the default extension, any letter case
        {"cfg", "C:\\cfg\\old.bqc"},      // a folder typed opens it; then the file picked from the list
        {"c:/cfg/../top", "C:\\top.bqc"},
    };
    for (const auto& [typed, path] : cases) {
        const auto chosen = Run(Request(true), [typed = typed](MachineFileDialog* dialog) {
            TypeName("C:\\"); // a folder typed opens it
            EXPECT_EQ(dialog->Folder(), "C:\\");
            TypeName(typed);
            if (dialog->isVisible()) {
                EXPECT_EQ(dialog->Folder(), "C:\\cfg");
                EXPECT_EQ(dialog->Listed(), QStringList{"old.bqc"});
                DoubleClick(Part<QListWidget>("files"), 0);
            }
        });
        EXPECT_EQ(chosen, path) << typed.toStdString();
    }
}

TEST_F(FileDialogs, NothingOutsideTheMachineIsReachable) {
    const std::string machineHost = machine.string();
    const auto chosen = Run(Request(true), [&](MachineFileDialog* dialog) {
        const QString outside = QString::fromStdString((root / "outside/secret.bqc").string());
        TypeRefused(outside, outside + "\nPath does not exist."); // a host path names a folder of C:\ here
        TypeName("C:\\");
        TypeRefused("..\\..\\outside\\secret.bqc", "..\\..\\outside\\secret.bqc\nPath does not exist.");
        TypeRefused("out\\secret.bqc", "out\\secret.bqc\nPath does not exist."); // the host link
        TypeRefused("\\\\host\\share\\secret.bqc", "\\\\host\\share\\secret.bqc\nPath does not exist.");
        TypeRefused("a<b.bqc", "a<b.bqc\nThe file name is not valid.");
        EXPECT_EQ(dialog->Folder(), "C:\\");
        EXPECT_FALSE(dialog->Listed().contains("out\\"));
        dialog->reject();
    });
    EXPECT_EQ(chosen, std::nullopt);
}

TEST_F(FileDialogs, OpenWantsAnExistingFileAndSaveAsksBeforeReplacing) {
    const auto opened = Run(Request(true), [this](MachineFileDialog*) {
        TypeRefused("\\missing", "C:\\missing.bqc\nFile not found.");
        TypeName("\\top");
    });
    EXPECT_EQ(opened, "C:\\top.bqc");

    const auto saved = Run(Request(false), [this](MachineFileDialog* dialog) {
        TypeRefused("\\top", "C:\\top.bqc already exists.", 1);
        EXPECT_TRUE(dialog->isVisible());
        TypeRefused("\\top", "C:\\top.bqc already exists.", 0);
    });
    EXPECT_EQ(saved, "C:\\top.bqc");

    // Without the overwrite prompt an existing file is taken as it is; a new one needs no question.
    tk::FileDialogRequest quiet = Request(false);
    quiet.flags = 0;
    EXPECT_EQ(Run(quiet, [](MachineFileDialog*) { TypeName("\\top"); }), "C:\\top.bqc");
    EXPECT_EQ(Run(Request(false), [](MachineFileDialog*) { TypeName("\\cfg\\new"); }), "C:\\cfg\\new.bqc");
}

TEST_F(FileDialogs, AWildcardFiltersTheList) {
    Run(Request(true), [](MachineFileDialog* dialog) {
        TypeName("C:\\");
        EXPECT_EQ(dialog->Listed(), (QStringList{"cfg\\", "Program Files\\", "top.bqc"}));
        TypeName("cfg");
        EXPECT_EQ(dialog->Listed(), QStringList{"old.bqc"});
        EXPECT_EQ(Part<QLineEdit>("file-name")->text(), "*.bqc");
        TypeName("*.TXT");
        EXPECT_EQ(dialog->Listed(), QStringList{"notes.txt"});
        TypeName("*");
        EXPECT_EQ(dialog->Listed(), (QStringList{"notes.txt", "old.bqc"}));
        dialog->reject();
    });
}

// Windows' dialog makes, renames and deletes folders and files, on the machine only.
TEST_F(FileDialogs, NewFolderRenameAndDeleteAsOnWindows) {
    Run(Request(false), [this](MachineFileDialog* dialog) {
        TypeName("C:\\cfg");
        // The toolbar's button makes "New Folder", its name open for editing; typing names it.
        QTest::mouseClick(Part<QToolButton>("new-folder"), Qt::LeftButton);
        EXPECT_TRUE(fs::is_directory(machine / "drive_c/cfg/New Folder"));
        auto* files = Part<QListWidget>("files");
        QLineEdit* editor = Editor(files);
        ASSERT_NE(editor, nullptr) << "the new folder's name is not being edited";
        QTest::keyClicks(editor, "Traces");
        QTest::keyClick(editor, Qt::Key_Return);
        // The list takes the edited name a turn of the event loop later.
        for (int turn = 0; turn < qttest::kTurns && Editor(files) != nullptr; ++turn) {
            QApplication::processEvents();
        }
        EXPECT_TRUE(fs::is_directory(machine / "drive_c/cfg/Traces"));
        EXPECT_FALSE(fs::exists(machine / "drive_c/cfg/New Folder"));
        EXPECT_EQ(dialog->Listed(), (QStringList{"Traces\\", "old.bqc"}));
        // Names already taken are not taken again.
        EXPECT_TRUE(dialog->NewFolder());
        EXPECT_TRUE(dialog->NewFolder());
        EXPECT_EQ(dialog->Listed(), (QStringList{"New Folder\\", "New Folder (2)\\", "Traces\\", "old.bqc"}));
        ASSERT_NE(Editor(files), nullptr);
        QTest::keyClick(Editor(files), Qt::Key_Escape); // the second one keeps its name
        for (int turn = 0; turn < qttest::kTurns && Editor(files) != nullptr; ++turn) {
            QApplication::processEvents();
        }

        // Names Windows refuses, with its messages; nothing changes.
        const std::pair<QString, QString> refused[] = {
            {"a:b", "A file name cannot contain any of the following characters:"},
            {"Traces", "Cannot rename New Folder: A file with the name you specified already exists."},
            {QString(300, 'n'), "Cannot rename New Folder: The filename or extension is too long."},
            {"..\\..\\..\\out", "A file name cannot contain any of the following characters:"},
        };
        for (const auto& [name, message] : refused) {
            bool seen = false;
            When(MessageShown, [&] {
                seen = true;
                EXPECT_TRUE(MessageShown()->Text().startsWith(message))
                    << MessageShown()->Text().toStdString();
                MessageShown()->Button(0)->click();
            });
            EXPECT_FALSE(dialog->Rename("New Folder", name));
            EXPECT_TRUE(seen) << name.toStdString();
        }
        EXPECT_TRUE(fs::is_directory(machine / "drive_c/cfg/New Folder"));

        // Delete from the list's context menu, once the user agrees; a folder goes with what it holds.
        std::ofstream(machine / "drive_c/cfg/Traces/t.etl") << "x";
        const int traces = static_cast<int>(dialog->Listed().indexOf("Traces\\"));
        for (const int answer : {1, 0}) { // No, then Yes
            const auto menuShown = [dialog] {
                auto* menu = dialog->findChild<QMenu*>("file-menu");
                return menu != nullptr && menu->isVisible() ? menu : nullptr;
            };
            When([menuShown] { return menuShown() != nullptr; },
                 [menuShown] {
                     QMenu* menu = menuShown();
                     auto* remove = menu->findChild<QAction*>("delete");
                     ASSERT_NE(remove, nullptr);
                     menu->close();
                     remove->trigger();
                 });
            When(MessageShown, [answer] {
                EXPECT_EQ(MessageShown()->windowTitle(), "Confirm Folder Delete");
                MessageShown()->Button(answer)->click();
            });
            const QPoint at = files->visualItemRect(files->item(traces)).center();
            emit files->customContextMenuRequested(at);
            EXPECT_EQ(fs::exists(machine / "drive_c/cfg/Traces"), answer == 1);
        }
        EXPECT_TRUE(fs::exists(root / "outside/secret.bqc"));
        dialog->reject();
    });
}

// A name longer than Windows allows gets Windows' message for it, not a missing path.
TEST_F(FileDialogs, ANameTooLongIsSaidToBeSo) {
    Run(Request(false), [this](MachineFileDialog* dialog) {
        const QString name(3000, 'x');
        TypeRefused(name, name + "\nThe filename or extension is too long.");
        dialog->reject();
    });
}

} // namespace
