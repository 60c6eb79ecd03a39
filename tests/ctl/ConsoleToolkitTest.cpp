// The console toolkit backend: the work plays the user in the first dialog only, message boxes become lines
// on the stream their icon chooses, file dialogs take the one queued answer.
#include "toolkit/console/ConsoleToolkit.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kTemplate = 9001; // no resource: an empty dialog

// A dialog whose Cancel handling would be seen, and whose command 40001 opens a nested dialog.
class Probe : public tk::CDialog {
public:
    Probe() : tk::CDialog(kTemplate) {}
    void OnCancel() override {
        ++cancelHandled;
        // The base handling still runs, so counting the call does not change what Cancel does.
        tk::CDialog::OnCancel();
    }
    bool OnCommand(int id) override {
        if (id == 40001) {
            Probe nested;
            // Opened from within the command handler, so this dialog starts while the outer one is
            // still running its work. It is local, so its count is copied to the outer probe
            // before it goes.
            nestedResult = nested.DoModal();
            nestedCancels = nested.cancelHandled;
            return true;
        }
        return tk::CDialog::OnCommand(id);
    }
    int cancelHandled = 0;
    int nestedResult = 0;
    // Starts at -1 so that the 0 expected later proves the nested dialog was opened and its count
    // copied, not merely that nothing happened.
    int nestedCancels = -1;
};

TEST(ConsoleToolkit, WorkRunsInTheFirstDialogWhichEndsWithoutItsCancelHandling) {
    std::ostringstream out, err;
    tk::console::ConsoleBackend console;
    Probe probe;
    int result = 0;
    int workRuns = 0;
    // The first function is the program, which opens the dialog; the second is the work, which the
    // backend calls with that dialog. Both capture by reference and fill the locals checked below.
    const tk::console::RunReport report = console.Run([&] { result = probe.DoModal(); },
                                                      [&](tk::CDialog& dialog) {
                                                          ++workRuns;
                                                          EXPECT_EQ(&dialog, &probe);
                                                          // Reaches Probe::OnCommand with 40001, which opens
                                                          // the nested dialog. Were the work run there too, it
                                                          // would send the command again and open another one,
                                                          // and workRuns would pass 1.
                                                          tk::console::SendCommand(dialog, 40001);
                                                      },
                                                      out, err);

    EXPECT_TRUE(report.worked);
    EXPECT_EQ(workRuns, 1);
    // DoModal returns the same value as after a Cancel, although OnCancel was not called: the
    // count stays 0.
    EXPECT_EQ(result, tk::IDCANCEL);
    EXPECT_EQ(probe.cancelHandled, 0);
    // The nested dialog was ended at once, also without its Cancel handling, and the work did not run in it.
    EXPECT_EQ(probe.nestedResult, tk::IDCANCEL);
    EXPECT_EQ(probe.nestedCancels, 0);
}

TEST(ConsoleToolkit, MessagesGoToTheStreamOfTheirIconAndErrorsAreCounted) {
    std::ostringstream out, err;
    std::vector<int> counts;
    tk::console::ConsoleBackend console;
    Probe probe;
    const tk::console::RunReport report = console.Run(
        [&] { probe.DoModal(); },
        [&](tk::CDialog&) {
            tk::MessageBox(nullptr, "Started.\t\nGo on.\t", "Start Trace Logging",
                           tk::MessageIcon::Information);
            tk::MessageBox(nullptr, "Not running!\t\n", "Stop Trace Logging", tk::MessageIcon::Warning);
            // Taken during the run, after an information and a warning, so neither may count: 0
            // here, then 1 after the error box.
            counts.push_back(console.ErrorCount());
            tk::MessageBox(nullptr, "Failed!\t\nOperation Status:  5L\n", "Start Trace ...",
                           tk::MessageIcon::Error);
            counts.push_back(console.ErrorCount());
        },
        out, err);

    // The warning goes to the ordinary output along with the information; only the error reaches
    // the other stream. Tabs at line ends are dropped and lines after the first are indented by
    // two blanks.
    EXPECT_EQ(out.str(), "Start Trace Logging: Started.\n  Go on.\nStop Trace Logging: Not running!\n");
    EXPECT_EQ(err.str(), "Start Trace ...: Failed!\n  Operation Status:  5L\n");
    EXPECT_EQ(counts, (std::vector<int>{0, 1}));
    EXPECT_EQ(report.errors, 1);
    // The running count is back at 0 once Run has returned, so the total has to be read from the
    // report.
    EXPECT_EQ(console.ErrorCount(), 0); // outside a run
}

TEST(ConsoleToolkit, AFileDialogTakesTheQueuedPathOnceThenIsCancelled) {
    std::ostringstream out, err;
    std::vector<std::optional<std::string>> answers;
    tk::console::ConsoleBackend console;
    Probe probe;
    console.Run([&] { probe.DoModal(); },
                [&](tk::CDialog&) {
                    const tk::FileDialogRequest request;
                    // Nothing is queued yet, so the dialog counts as cancelled and gives no value.
                    // The path queued next answers one request, and the third finds the queue
                    // empty again.
                    answers.push_back(tk::FileDialog(nullptr, request));
                    console.AnswerNextFileDialog("C:\\Support\\Kvel.bqc");
                    answers.push_back(tk::FileDialog(nullptr, request));
                    answers.push_back(tk::FileDialog(nullptr, request));
                },
                out, err);
    EXPECT_EQ(answers,
              (std::vector<std::optional<std::string>>{std::nullopt, "C:\\Support\\Kvel.bqc", std::nullopt}));
}

// Calls the formatting directly, with no dialog or run. "Enabled.\t\nReboot.\t\n\n" becomes two
// lines: the tabs at the line ends and the empty line go, and the second line gets its indent.
TEST(ConsoleToolkit, MessageTextIsReadable) {
    struct Case {
        const char* caption;
        const char* text;
        const char* lines;
    };
    const Case cases[] = {
        {"Stop Trace Logging", "Quillmount Kvel trace session stopped successfully.",
         "Stop Trace Logging: Quillmount Kvel trace session stopped successfully.\n"},
        // A tab between two sentences is a blank; a leading blank and empty lines go.
        {"Disable Global Logger...", "Failed to disable!\tUser may not have enough previliges!\t",
         "Disable Global Logger...: Failed to disable! User may not have enough previliges!\n"},
        {"Load Settings ...", " This configuration file is not intended for this driver!\t\n",
         "Load Settings ...: This configuration file is not intended for this driver!\n"},
        {"Enable Global Logger", "Enabled.\t\nReboot.\t\n\n", "Enable Global Logger: Enabled.\n  Reboot.\n"},
        {"Load Settings...", "Failed to open the file\n", "Load Settings...: Failed to open the file\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tk::console::MessageText(c.caption, c.text), c.lines) << c.text;
}

} // namespace
