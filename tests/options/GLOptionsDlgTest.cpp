/*
 * Drives the Global Logger options dialog as a user would and checks what it shows, which record
 * it forms and what it refuses. Each test builds the dialog from a record and queues actions that
 * the fake toolkit plays while DoModal runs. The outcome is read from DoModal's result, from
 * Record() and from the messages shown. Files go through the simulated machine, because Save also
 * tries the log file name there.
 */
#include "options/GLOptionsDlg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/SimMachine.h"
#include "resources/Resources.h"
#include "tests/fake_toolkit/FakeToolkit.h"
#include "tests/fake_toolkit/MachineFixture.h"
#include "tests/fake_toolkit/UserActions.h"

namespace {

using options::CGLOptionsDlg;

// Fields in order: level, Process, Thread, Disk I/O, Network, Flush, flush interval, file name,
// each ended by '*'. Flush is off here, so the interval 2 is kept but its control starts disabled.
constexpr const char* kDefault = "TRACE_LEVEL_VERBOSE*0*0*0*0*0*2*C:\\HarluneGlobalTrace.etl*";
constexpr int kLevel = res::kIdOptLevel;
constexpr int kFlush = res::kIdOptFlush;
constexpr int kInterval = res::kIdOptFlushInterval;
constexpr int kProcess = res::kIdOptProcess;
constexpr int kThread = res::kIdOptThread;
constexpr int kDiskIo = res::kIdOptDiskIo;
constexpr int kNetwork = res::kIdOptNetwork;
constexpr int kFileName = res::kIdOptBaseName;
constexpr int kSave = res::kIdOptSave;

// What the dialog shows at one moment.
struct Shown {
    std::vector<int> checked; // in the order Process, Thread, Disk I/O, Network, Flush
    bool intervalEnabled = false;
    std::string level;
    std::string interval;
    std::string fileName;
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown;
// without it a failed comparison would print raw bytes.
void PrintTo(const Shown& shown, std::ostream* out) {
    *out << "checked " << ::testing::PrintToString(shown.checked) << " interval enabled "
         << shown.intervalEnabled << " level " << shown.level << " interval " << shown.interval << " file "
         << shown.fileName;
}

Shown Snapshot(const tk::CWnd& dialog) {
    Shown shown;
    for (const int id : {kProcess, kThread, kDiskIo, kNetwork, kFlush}) {
        if (dialog.IsDlgButtonChecked(id)) {
            shown.checked.push_back(id);
        }
    }
    shown.intervalEnabled = dialog.IsControlEnabled(kInterval);
    shown.level = dialog.GetDlgItemText(kLevel);
    shown.interval = dialog.GetDlgItemText(kInterval);
    shown.fileName = dialog.GetDlgItemText(kFileName);
    return shown;
}

using fake::Action;
using fake::Click;
using fake::Select;
using fake::Type;

class GLOptionsDlgTest : public MachineTest {
protected:
    void TearDown() override {
        fake::Toolkit().Reset();
        MachineTest::TearDown();
    }

    // Runs the dialog modally: the actions play the user, then the dialog is cancelled unless it ended.
    static int Run(CGLOptionsDlg& dialog, std::vector<Action> actions) {
        for (auto& action : actions) {
            fake::Toolkit().modalActions.push_back(std::move(action));
        }
        return dialog.DoModal();
    }

    void PutFile(const std::string& windowsPath, const std::string& contents) {
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before a dialog looks at it. The folder has to exist already, as a stream
        // creates none.
        std::ofstream(*Machine().HostPath(windowsPath), std::ios::binary) << contents;
    }
    std::optional<std::string> FileContents(const std::string& windowsPath) {
        std::ifstream in(*Machine().HostPath(windowsPath), std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// A shortened level picks the list entry it begins, whatever its case: trace_level_err shows
// TRACE_LEVEL_ERROR. In the Bogus record "01", " 1" and "2x" convert to 1, 1 and 2, so Process,
// Thread and Network are ticked. A record that ends early leaves the interval and the file name
// empty, while a wholly empty record shows the built-in values.
TEST_F(GLOptionsDlgTest, OpeningShowsTheRecord) {
    const Shown builtIn{{}, false, "TRACE_LEVEL_VERBOSE", "2", "C:\\HarluneGlobalTrace.etl"};
    const struct {
        const char* record;
        Shown shown;
    } cases[] = {
        {kDefault, builtIn},
        {"", builtIn},
        {"trace_level_err*1*0*1*0*1*15*C:\\x.etl*",
         {{kProcess, kDiskIo, kFlush}, true, "TRACE_LEVEL_ERROR", "15", "C:\\x.etl"}},
        // Flags by decimal conversion; a level that begins no entry is shown as it is.
        {"Bogus*01* 1*0*2x*0**C:\\y.etl*", {{kProcess, kThread, kNetwork}, false, "Bogus", "", "C:\\y.etl"}},
        {"TRACE_LEVEL_NONE*0*0*0*0*1*", {{kFlush}, true, "TRACE_LEVEL_NONE", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        CGLOptionsDlg dialog(c.record);
        Shown shown;
        EXPECT_EQ(Run(dialog, {[&shown](tk::CDialog& d) { shown = Snapshot(d); }}), tk::IDCANCEL);
        EXPECT_EQ(shown, c.shown);
        // Opening and cancelling leaves the record as given: an empty one is not replaced by the
        // built-in values it showed.
        EXPECT_EQ(dialog.Record(), c.record);
    }
}

// The order of the clicks does not matter: Network then Thread gives 0*1*0*1*0 for the five flags.
// An interval of 0 or none is saved as it stands while Flush is off, a typed level needs no list
// entry, and an untouched empty record comes out as the built-in one.
TEST_F(GLOptionsDlgTest, SaveFormsTheRecordInRecordOrder) {
    const struct {
        const char* name;
        const char* record;
        std::vector<Action> actions;
        const char* saved;
    } cases[] = {
        {"unchanged default", kDefault, {}, kDefault},
        {"unchanged empty record", "", {}, kDefault},
        {"Network and Thread",
         kDefault,
         {Click(kNetwork), Click(kThread)},
         "TRACE_LEVEL_VERBOSE*0*1*0*1*0*2*C:\\HarluneGlobalTrace.etl*"},
        {"interval 0 without Flush",
         "TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*C:\\HarluneGlobalTrace.etl*",
         {},
         "TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*C:\\HarluneGlobalTrace.etl*"},
        {"empty interval without Flush",
         "TRACE_LEVEL_VERBOSE*1*0*0*0*0**C:\\HarluneGlobalTrace.etl*",
         {},
         "TRACE_LEVEL_VERBOSE*1*0*0*0*0**C:\\HarluneGlobalTrace.etl*"},
        {"every field changed",
         kDefault,
         {Select(kLevel, "TRACE_LEVEL_WARNING"), Click(kFlush), Type(kInterval, "30"), Click(kProcess),
          Click(kDiskIo), Type(kFileName, "C:\\Boot.etl")},
         "TRACE_LEVEL_WARNING*1*0*1*0*1*30*C:\\Boot.etl*"},
        {"a level typed in",
         kDefault,
         {Type(kLevel, "TRACE_LEVEL_FOO")},
         "TRACE_LEVEL_FOO*0*0*0*0*0*2*C:\\HarluneGlobalTrace.etl*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGLOptionsDlg dialog(c.record);
        std::vector<Action> actions = c.actions;
        actions.push_back(Click(kSave));
        EXPECT_EQ(Run(dialog, actions), tk::IDOK);
        EXPECT_EQ(dialog.Record(), c.saved);
        EXPECT_TRUE(Messages().empty());
    }
    // The file-name test made the missing log files to try them, and removed them again.
    EXPECT_EQ(Machine().Files(), std::vector<std::string>{});
}

// A refused Save shows one message, puts the focus on the control at fault and leaves the record
// alone. With an empty interval and a file name without a dot, only the interval is reported.
// C:\Missing\x.etl has a dot and so gets as far as the file-name test, which fails because the
// folder is absent.
TEST_F(GLOptionsDlgTest, SaveRefusesBadValuesAndStaysOpenOnTheControl) {
    PutFile("C:\\NoDot", "kept");
    const struct {
        const char* name;
        std::vector<Action> actions;
        std::string message;
        int focus;
    } cases[] = {
        {"interval 0 with Flush",
         {Click(kFlush), Type(kInterval, "0")},
         "Invalid flush interval value!\t",
         kInterval},
        {"interval 05 with Flush",
         {Click(kFlush), Type(kInterval, "05")},
         "Invalid flush interval value!\t",
         kInterval},
        {"empty interval with Flush",
         {Click(kFlush), Type(kInterval, "")},
         "Invalid flush interval value!\t",
         kInterval},
        {"the interval comes first",
         {Click(kFlush), Type(kInterval, ""), Type(kFileName, "C:\\x")},
         "Invalid flush interval value!\t",
         kInterval},
        {"no dot, for an existing file too",
         {Type(kFileName, "C:\\NoDot")},
         "The log file(s) needs to have an extention! (*.etl)\t",
         kFileName},
        {"a folder that does not exist",
         {Type(kFileName, "C:\\Missing\\x.etl")},
         "The provided Base Name for the log file(s) is not valid!\t",
         kFileName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        CGLOptionsDlg dialog(kDefault);
        std::vector<Action> actions = c.actions;
        actions.push_back(Click(kSave));
        // Starts false so that the test fails if the last action is never played.
        bool stayedOpen = false;
        int focus = 0;
        actions.push_back([&](tk::CDialog& d) {
            stayedOpen = !d.IsEnded();
            focus = d.FocusedControl();
        });
        EXPECT_EQ(Run(dialog, actions), tk::IDCANCEL);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(focus, c.focus);
        EXPECT_EQ(dialog.Record(), kDefault);
        EXPECT_EQ(Messages(),
                  (std::vector<fake::ShownMessage>{{c.message, "Data Error", tk::MessageIcon::Error}}));
    }
    EXPECT_EQ(FileContents("C:\\NoDot"), "kept");
}

// Trying the name must neither empty a log that is already there nor delete it, as happens to the
// missing files the test makes itself.
TEST_F(GLOptionsDlgTest, AnExistingLogFileIsAcceptedAndKept) {
    PutFile("C:\\Boot.etl", "previous trace");
    CGLOptionsDlg dialog(kDefault);
    EXPECT_EQ(Run(dialog, {Type(kFileName, "C:\\Boot.etl"), Click(kSave)}), tk::IDOK);
    EXPECT_EQ(dialog.Record(), "TRACE_LEVEL_VERBOSE*0*0*0*0*0*2*C:\\Boot.etl*");
    EXPECT_EQ(FileContents("C:\\Boot.etl"), "previous trace");
}

TEST_F(GLOptionsDlgTest, FlushEnablesTheIntervalAndOnlySaveAccepts) {
    CGLOptionsDlg dialog(kDefault);
    std::vector<bool> intervalEnabled;
    const Action look = [&](tk::CDialog& d) { intervalEnabled.push_back(d.IsControlEnabled(kInterval)); };
    // Looks at the start, after Flush is ticked, after it is unticked and after OK; these give the
    // four values expected below.
    const int result = Run(dialog, {look, Click(kFlush), look, Click(kFlush), look,
                                    [](tk::CDialog& d) { d.OnCommand(tk::IDOK); }, look});
    EXPECT_EQ(result, tk::IDCANCEL); // OK does nothing: only Save accepts
    EXPECT_EQ(intervalEnabled, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(dialog.Record(), kDefault);
}

} // namespace
