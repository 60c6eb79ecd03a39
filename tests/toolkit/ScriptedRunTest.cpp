// The scripted backend, playing scripts on a small dialog program of its own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "resources/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/scripted/ScriptedToolkit.h"

namespace {

// A page whose check boxes enable Apply; Apply reports and disables itself.
class CTestPage : public tk::CPropertyPage {
public:
    explicit CTestPage(int templateId) : tk::CPropertyPage(templateId) {}
    bool OnCommand(int id) override {
        if (id == res::kIdApply) {
            // The click has given Apply the focus, so disabling it passes the focus on. In the
            // whole-run transcript, control 1050 therefore shows focus=1 after Apply was clicked.
            tk::MessageBox(this, "Applied.", "Apply Changes", tk::MessageIcon::Information);
            EnableControl(res::kIdApply, false);
            return true;
        }
        // FindControl makes this true for a cleared box as well, so unticking enables Apply just
        // as ticking does. An id the page does not hold goes to the base class.
        if (IsDlgButtonChecked(id) || FindControl(id)) {
            EnableControl(res::kIdApply, true);
            return true;
        }
        return tk::CPropertyPage::OnCommand(id);
    }
};

// An options dialog: Save refuses an empty size or one beginning with "0"; Browse asks for a file.
class CTestOptionsDlg : public tk::CDialog {
public:
    explicit CTestOptionsDlg(tk::CWnd* parent) : tk::CDialog(res::kIdTraceOptionsDialog, parent) {}
    bool OnInitDialog() override {
        tk::CDialog::OnInitDialog();
        // The template disables this field, and typing into a disabled control is a script error,
        // so it is enabled here for the scripts to use at once.
        EnableControl(res::kIdOptSequentialSize, true);
        return true;
    }
    bool OnCommand(int id) override {
        if (id == res::kIdOptSave) {
            const std::string size = GetDlgItemText(res::kIdOptSequentialSize);
            // The empty test comes first so that size[0] is a real character. Typing "0x12" leaves
            // "012", because the field drops the x, and the leading 0 is refused; "64" passes.
            if (size.empty() || size[0] == '0') {
                tk::MessageBox(this, "Invalid maximum file size value!\t", "Data Error",
                               tk::MessageIcon::Error);
                // The dialog stays open with the focus back in the field, which the transcript
                // shows as focus=1 on control 1303.
                GotoDlgCtrl(res::kIdOptSequentialSize);
                return true;
            }
            // IDOK is the 1 in "close 175 1"; a cancelled dialog closes with 2.
            EndDialog(tk::IDOK);
            return true;
        }
        if (id == res::kIdOptBrowse) {
            const auto path = tk::FileDialog(this, {.open = false,
                                                    .filter = "Event Trace Log (*.etl)|*.etl||",
                                                    .defaultExtension = "etl",
                                                    .initialName = GetDlgItemText(res::kIdOptBaseName),
                                                    .flags = tk::OFN_HIDEREADONLY});
            // A cancelled file dialog gives an empty optional, and the field then keeps its text.
            if (path)
                SetDlgItemText(res::kIdOptBaseName, *path);
            return true;
        }
        return tk::CDialog::OnCommand(id);
    }
    // Left empty so that a bare OK command cannot end the dialog past the size check; Save ends it
    // with IDOK itself.
    void OnOK() override {}
};

// The main window: two pages, a system menu item, an options dialog, a file to load, and an exit routine that
// says goodbye.
class CTestMainDlg : public tk::CDialog {
public:
    CTestMainDlg() : tk::CDialog(res::kIdMainDialog) {
        // The pages are members and so already constructed when this body runs. The order of these
        // calls is the order of the tabs, and the first page starts as the active one.
        sheet_.AddPage(first_);
        sheet_.AddPage(second_);
    }
    bool OnInitDialog() override {
        tk::CDialog::OnInitDialog();
        if (tk::CMenu* system = GetSystemMenu(false)) {
            system->AppendSeparator();
            // The quotes in the text make show sysmenu prove its escaping.
            system->AppendItem(16, "&About \"Test\"...");
        }
        // This creates the first page's window while the main dialog is still initialising, so
        // "page 108" comes before "open 174" in a transcript. "page 109" follows only when its tab
        // is selected.
        sheet_.Create(*this, 20, 25);
        return true;
    }
    bool OnCommand(int id) override {
        switch (id) {
        case tk::IDCANCEL:
        case res::kCmdCloseExit:
            // Cancel and the exit command share this path. The box is shown before EndDialog, so
            // "message none" stands ahead of "close 174 2".
            tk::MessageBox(nullptr, "Saved.", "Exit", tk::MessageIcon::None);
            EndDialog(tk::IDCANCEL);
            return true;
        case res::kCmdTraceLoggingOptions: {
            CTestOptionsDlg options(this);
            // This run nests inside the main dialog's own and returns once the options dialog has
            // closed, whatever its result.
            options.DoModal();
            return true;
        }
        case res::kCmdLoadSettings: {
            const auto path = tk::FileDialog(this, {.open = true,
                                                    .filter = "Brisquel Configuration (*.bqc)|*.bqc||",
                                                    .defaultExtension = "bqc",
                                                    .initialName = "*.bqc",
                                                    .flags = tk::OFN_FILEMUSTEXIST | tk::OFN_HIDEREADONLY});
            // Each file dialog uses up one queued answer. After "file cancel" and a "file" line
            // with a path, two menu 1011 commands report "(none)" first and the path second.
            tk::MessageBox(this, path ? *path : "(none)", "Load Settings...", tk::MessageIcon::Warning);
            return true;
        }
        default:
            return tk::CDialog::OnCommand(id);
        }
    }
    void OnSysCommand(int id) override {
        // Windows keeps the low four bits of a system command id for its own use, so they are
        // masked off before the comparison. 16 stays 16, while 61536 (0xF060, the close command)
        // does not match and goes to the base class.
        if ((id & 0xFFF0) == 16) {
            tk::CDialog about(res::kIdAboutDialog, this);
            about.DoModal();
            return;
        }
        tk::CDialog::OnSysCommand(id);
    }

private:
    tk::CPropertySheet sheet_;
    CTestPage first_{res::kIdOrvalundPage};
    CTestPage second_{res::kIdKvelPage};
};

// A dialog that Escape does not close.
class CStubbornDlg : public tk::CDialog {
public:
    CStubbornDlg() : tk::CDialog(res::kIdWelcomeDialog) {}
    bool OnInitDialog() override {
        tk::CDialog::OnInitDialog();
        tk::CComboBox combo;
        // The wrapper is a local, but the entries go into the dialog's own control, where show
        // list still finds them after this method has returned.
        combo.Bind(*this, res::kIdWelcomeCombo);
        combo.AddString("Torsey");
        combo.AddString("Quillmount Kvel");
        // The box sorts its entries, so index 0 is "Quillmount Kvel" although "Torsey" was added
        // first.
        combo.SetCurSel(0);
        return true;
    }
    // Overrides the step that would end the dialog, so the cancelling at the end of a script has
    // no effect either.
    void OnCancel() override {}
};

struct Outcome {
    int exitCode;
    std::string transcript;
};

// Every call gets its own backend and stream, so queued file answers and output cannot leak from
// one script into the next. The transcript is read out after Run has returned.
Outcome Play(const std::string& script, const std::function<void()>& program) {
    std::ostringstream out;
    tk::scripted::ScriptedBackend backend;
    const int exitCode = backend.Run(script, out, program);
    return {exitCode, out.str()};
}

Outcome PlayMain(const std::string& script) {
    return Play(script, [] {
        // The dialog is built inside the callback, so its whole life, constructor to destructor,
        // falls within Run.
        CTestMainDlg main;
        main.DoModal();
    });
}

TEST(ScriptedRun, TranscriptOfAWholeRun) {
    // File answers are queued ahead of the commands that open the dialogs. The script stops with
    // the main dialog still open; cancelling it then produces the last two lines of the
    // transcript.
    const Outcome outcome = PlayMain(R"(# a comment, then a blank line

show tabs
show 1014
tab "Quillmount Kvel"
click 1050
show 1273
click 1273
show 1050
show sysmenu
syscommand 16
key enter
menu 32781
type 1303 "0x12"
click 1300
show 1303
show list 1297
select 1297 "TRACE_LEVEL_ERROR"
show 1297
file "C:\\Traces\\new.etl"
click 1299
show 1296
type 1303 "64"
key enter
file cancel
file "C:\\cfg.bqc"
menu 1011
menu 1011
show menu 32784
)");
    EXPECT_EQ(outcome.exitCode, tk::scripted::kEnded);
    // The raw string needs the delimiter x because "(none)" puts a closing parenthesis right
    // before a quote, which would end a plain one.
    EXPECT_EQ(outcome.transcript,
              R"x(page 108 "Quillmount Orvalund / Solvane"
open 174 "Harlune Brisquel"
tabs "Quillmount Orvalund / Solvane" "Quillmount Kvel" active=0
control 1014 enabled=1 checked=0 focus=1 text="Save Settings"
page 109 "Quillmount Kvel"
control 1273 enabled=1 checked=0 focus=0 text="Apply"
message information "Apply Changes" "Applied."
control 1050 enabled=1 checked=1 focus=1 text="Cancel"
sysmenu 16 "&About \"Test\"..."
open 100 "About Brisquel ..."
close 100 1
open 175 "Trace Logging Options ..."
message error "Data Error" "Invalid maximum file size value!\t"
control 1303 enabled=1 checked=0 focus=1 text="012"
list 1297 "TRACE_LEVEL_NONE" "TRACE_LEVEL_CRITICAL" "TRACE_LEVEL_ERROR" "TRACE_LEVEL_WARNING" "TRACE_LEVEL_INFORMATION" "TRACE_LEVEL_VERBOSE"
control 1297 enabled=1 checked=0 focus=1 text="TRACE_LEVEL_ERROR"
file-dialog save "Event Trace Log (*.etl)|*.etl||" "etl" "" OFN_HIDEREADONLY -> "C:\\Traces\\new.etl"
control 1296 enabled=1 checked=0 focus=0 text="C:\\Traces\\new.etl"
close 175 1
file-dialog open "Brisquel Configuration (*.bqc)|*.bqc||" "bqc" "*.bqc" OFN_FILEMUSTEXIST|OFN_HIDEREADONLY -> cancel
message warning "Load Settings..." "(none)"
file-dialog open "Brisquel Configuration (*.bqc)|*.bqc||" "bqc" "*.bqc" OFN_FILEMUSTEXIST|OFN_HIDEREADONLY -> "C:\\cfg.bqc"
message warning "Load Settings..." "C:\\cfg.bqc"
menu 32784 enabled=0 checked=1
message none "Exit" "Saved."
close 174 2
)x");
}

TEST(ScriptedRun, StringsKeepTheirEscapesBothWays) {
    // The script itself holds a\tb\\c\"d\ne, which stands for a tab, a backslash, a quote and a
    // newline among the letters. The show line ends in \r\n, so a carriage return must be accepted
    // too.
    const Outcome outcome = PlayMain("menu 32781\n"
                                     "type 1296 \"a\\tb\\\\c\\\"d\\ne\"\n"
                                     "show 1296\r\n"
                                     "close\n");
    EXPECT_EQ(outcome.exitCode, tk::scripted::kEnded);
    // The newline in the text is printed as \n again, which keeps the control on one transcript
    // line.
    EXPECT_NE(
        outcome.transcript.find("control 1296 enabled=1 checked=0 focus=1 text=\"a\\tb\\\\c\\\"d\\ne\"\n"
                                "close 175 2\n"),
        std::string::npos)
        << outcome.transcript;
}

TEST(ScriptedRun, AnErrorStopsTheRunAtOnce) {
    struct Case {
        std::string script;
        std::string errorLine;
    };
    const Case cases[] = {
        {"bogus 1", "error: line 1: unknown command \"bogus\""},
        {"# comment\n\n  click 1273", "error: line 3: control 1273 is disabled"},
        {"click 4711", "error: line 1: no control 4711"},
        {"click 1050", "error: line 1: no control 1050"}, // a control of a page that is not on top
        {"menu 32784", "error: line 1: menu item 32784 is disabled"},
        {"menu 99", "error: line 1: no menu item 99"},
        {"menu 32781\nmenu 32781", "error: line 2: window 175 has no menu"},
        {"menu 32781\ntype 1295 \"1\"", "error: line 2: control 1295 is disabled"},
        {"menu 32781\nselect 1297 \"VERBOSE\"", "error: line 2: combo box 1297 has no entry \"VERBOSE\""},
        {"menu 1011", "error: line 1: a file dialog opened without a queued answer"},
        {"tab \"Torsey\"", "error: line 1: no tab \"Torsey\""},
        {"tab \"Two\\nlines\"", "error: line 1: no tab \"Two\\nlines\""}, // texts stay on one line
        {"syscommand 17", "error: line 1: no system menu item 17"},
        {"show list 1014", "error: line 1: control 1014 is not a combo box"},
        {"type 1296 \"C:\\dir\"", "error: line 1: unknown escape \\d in a string"},
        {"tab \"Quillmount Kvel", "error: line 1: unterminated string"},
        {"type 1296 \"ends in a backslash\\\"", "error: line 1: unterminated string"},
        {"click", "error: line 1: usage: click ID | click page"},
        {"click 12 13", "error: line 1: usage: click ID | click page"},
        {"click x1", "error: line 1: expected a number, found \"x1\" (usage: click ID | click page)"},
        {"type 1296 plain",
         "error: line 1: expected a string in double quotes, found \"plain\" (usage: type ID "
         "\"TEXT\")"},
        {"key f1", "error: line 1: usage: key enter | key escape | key space | key tab | key shift+tab | key "
                   "left | key right"},
        {"show", "error: line 1: usage: show ID | show menu ID | show list ID | show tabs | show sysmenu"},
        // scripts and transcripts are UTF-8, the program's texts code page 1252
        {"tab \"caf\xC3\xA9 \xE2\x82\xAC\"", "error: line 1: no tab \"caf\xC3\xA9 \xE2\x82\xAC\""},
        {"tab \"\xC4\x81\"",
         "error: line 1: a string holds a character outside Windows code page 1252, or is not UTF-8"},
        {"tab \"\xE9\"",
         "error: line 1: a string holds a character outside Windows code page 1252, or is not UTF-8"},
        // what the line gave is echoed up to 200 characters
        {std::string(10'000'000, 'b'), "error: line 1: unknown command \"" + std::string(200, 'b') + "...\""},
        {"click " + std::string(201, '7'), "error: line 1: expected a number, found \"" +
                                               std::string(200, '7') +
                                               "...\" (usage: click ID | click page)"},
        {"tab \"" + std::string(200, 'T') + "\"", "error: line 1: no tab \"" + std::string(200, 'T') + "\""},
        {"menu 32781\nselect 1297 \"" + std::string(300, 'V') + "\"",
         "error: line 2: combo box 1297 has no entry \"" + std::string(200, 'V') + "...\""},
    };
    for (const Case& c : cases) {
        // Cut short so that a failure does not print the script of ten million characters.
        SCOPED_TRACE(c.script.substr(0, 300));
        const Outcome outcome = PlayMain(c.script);
        EXPECT_EQ(outcome.exitCode, tk::scripted::kScriptError);
        // The error is the last line: no further dialog closes, and the exit routine does not run.
        ASSERT_GE(outcome.transcript.size(), c.errorLine.size() + 1);
        // Compares the tail, as long as the expected line and its newline. The size assertion has
        // to come first, since this unsigned subtraction would wrap round on a shorter transcript.
        EXPECT_EQ(outcome.transcript.substr(outcome.transcript.size() - c.errorLine.size() - 1),
                  c.errorLine + "\n");
        // The search also covers script text echoed in the error, so a case that used the word
        // "close" there would fail here.
        EXPECT_EQ(outcome.transcript.find("close"), std::string::npos);
        EXPECT_EQ(outcome.transcript.find("Saved."), std::string::npos);
    }
}

TEST(ScriptedRun, ADialogThatEscapeDoesNotCloseEndsTheRunWithStatus3) {
    const Outcome outcome = Play("show list 1307\nshow 1307\n", [] {
        CStubbornDlg stubborn;
        stubborn.DoModal();
    });
    // kLeftOpen sets this ending apart from kScriptError, which a faulty line gives.
    EXPECT_EQ(outcome.exitCode, tk::scripted::kLeftOpen);
    EXPECT_EQ(outcome.transcript, "open 177 \"Harlune Brisquel \"\n"
                                  "list 1307 \"Quillmount Kvel\" \"Torsey\"\n"
                                  "control 1307 enabled=1 checked=0 focus=0 text=\"Quillmount Kvel\"\n"
                                  "error: script ended while dialog 177 is open\n");
}

TEST(ScriptedRun, TheScriptRunningOutClosesNestedDialogsFromTheTop) {
    // 61536 is the close command and ends the first options dialog with 2. The second is still
    // open when the lines run out, so it is cancelled first, and then the main dialog with its
    // exit box.
    const Outcome outcome = PlayMain("menu 32781\nsyscommand 61536\nmenu 32781\n");
    EXPECT_EQ(outcome.exitCode, tk::scripted::kEnded);
    EXPECT_EQ(outcome.transcript, "page 108 \"Quillmount Orvalund / Solvane\"\n"
                                  "open 174 \"Harlune Brisquel\"\n"
                                  "open 175 \"Trace Logging Options ...\"\n"
                                  "close 175 2\n"
                                  "open 175 \"Trace Logging Options ...\"\n"
                                  "close 175 2\n"
                                  "message none \"Exit\" \"Saved.\"\n"
                                  "close 174 2\n");
}

TEST(ScriptedRun, ADialogEndedDuringItsInitialisationIsNeverOpened) {
    class CQuitDlg : public tk::CDialog {
    public:
        CQuitDlg() : tk::CDialog(res::kIdWelcomeDialog) {}
        bool OnInitDialog() override {
            tk::MessageBox(this, "Nothing here.", "Harlune Brisquel", tk::MessageIcon::Error);
            // The dialog ends before it is reported open, so there is no "open" line, yet its
            // result still appears as "close 177 2".
            EndDialog(tk::IDCANCEL);
            return true;
        }
    };
    // Lines the program never reaches are left unread.
    const Outcome outcome = Play("click 1\n", [] {
        CQuitDlg quit;
        quit.DoModal();
    });
    // An unread line is no error: the status is that of a script played to its end.
    EXPECT_EQ(outcome.exitCode, tk::scripted::kEnded);
    EXPECT_EQ(outcome.transcript, "message error \"Harlune Brisquel\" \"Nothing here.\"\nclose 177 2\n");
}

} // namespace

// The backend of this test program.
int main(int argc, char** argv) {
    // Declared before the scope that installs it, so it is destroyed after the scope has ended.
    tk::scripted::ScriptedBackend backend;
    const tk::BackendScope installed(backend);
    ::testing::InitGoogleTest(&argc, argv);
    // The result has to be returned, as it is what makes the process report a failed test.
    return RUN_ALL_TESTS();
}
