/*
 * Plays a user against the modal trace options dialog, inside a fake toolkit and a simulated
 * machine, and checks what the dialog shows, refuses and stores. A test builds the dialog from a
 * star-separated record and a running flag, queues user actions and lets the modal loop carry them
 * out in order. Snapshots taken by such actions capture the controls while the dialog is open; the
 * record is read after it has closed. The dialog also depends on the program-wide engineering
 * flag, which has to be set before the dialog opens.
 */
#include "options/TraceOptionsDlg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "options/ProgramWide.h"
#include "platform/sim/SimMachine.h"
#include "resources/Resources.h"
#include "tests/fake_toolkit/FakeToolkit.h"
#include "tests/fake_toolkit/MachineFixture.h"
#include "tests/fake_toolkit/UserActions.h"

namespace {

using options::CTraceOptionsDlg;

// The fields in order: log-file output, debugger output, level, five debugger ticks (1294 is the
// first, 1291 the fourth, 1292 the fifth), the Flush tick 1298 and its interval, three pairs of
// mode tick and size (1301 with 1303, 1302 with 1295, 1305 with 1304), and the base name. The last
// field ends with a star too, so an expected record without it does not match.
constexpr const char* kKvelDefault =
    "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneKvelTrace.etl*";

// The controls of dialog 175 in tab order, the buttons included.
constexpr int kControls[] = {1300, 2,    1287, 1288, 1297, 1301, 1303, 1302, 1295, 1305,
                             1304, 1296, 1299, 1294, 1289, 1290, 1291, 1292, 1298, 1293};

// What the dialog shows at one moment.
struct Shown {
    // Vector equality depends on order, so an expected list has to follow kControls and not the
    // numeric order: 1303 comes before 1302.
    std::vector<int> enabled; // in tab order
    std::vector<int> checked;
    std::string level;
    std::string baseName;
    std::string interval;
    std::string sequentialSize;
};

// Copies ids and texts out of the dialog, so the result outlives it. Open relies on this: it
// returns the snapshot after its dialog is gone.
Shown Snapshot(const tk::CWnd& dialog) {
    Shown shown;
    for (const int id : kControls) {
        if (dialog.IsControlEnabled(id))
            shown.enabled.push_back(id);
        // Ticks are recorded apart from the enabled state, because a disabled control can still be
        // ticked, as 1292 and 1298 are once the user goes back to log files.
        if (dialog.IsDlgButtonChecked(id))
            shown.checked.push_back(id);
    }
    shown.level = dialog.GetDlgItemText(res::kIdOptLevel);
    shown.baseName = dialog.GetDlgItemText(res::kIdOptBaseName);
    shown.interval = dialog.GetDlgItemText(res::kIdOptFlushInterval);
    shown.sequentialSize = dialog.GetDlgItemText(res::kIdOptSequentialSize);
    return shown;
}

using fake::Action;
using fake::Click;
using fake::Type;

class TraceOptionsDlgTest : public MachineTest {
protected:
    // The flag is one program-wide variable, so a value left by Opening or SaveFormsTheRecord,
    // which both change it, would otherwise carry over into the next test.
    void SetUp() override {
        MachineTest::SetUp();
        options::EngineeringFlag() = 1;
    }
    void TearDown() override {
        fake::Toolkit().Reset();
        MachineTest::TearDown();
    }

    // Runs the dialog modally: the actions play the user, then the dialog is cancelled unless it ended.
    static int Run(CTraceOptionsDlg& dialog, std::vector<Action> actions) {
        // The vector is this call's own copy, so its elements can be moved out while the caller's
        // stays usable. They are appended and therefore run after anything already queued.
        for (auto& action : actions)
            fake::Toolkit().modalActions.push_back(std::move(action));
        return dialog.DoModal();
    }
    // Opens the dialog and returns what it shows once it is open.
    static Shown Open(const std::string& record, int running) {
        CTraceOptionsDlg dialog(record, running);
        Shown shown;
        // The action writes to the local through a reference. This works because the action runs
        // inside DoModal, which returns before the local goes out of scope.
        Run(dialog, {[&shown](tk::CDialog& d) { shown = Snapshot(d); }});
        return shown;
    }
};

// Runs each row as one opening of the dialog. The row with the empty record has the engineering
// flag at 0 and running at 1, values that disable controls in the rows before it, yet 1288 and the
// log-file controls stay enabled: without a record those adjustments are not made.
TEST_F(TraceOptionsDlgTest, Opening) {
    const struct {
        const char* name;
        // With 0 and a record present, 1288 is disabled and a record that asks for debugger output
        // opens with 1287 ticked instead.
        int engineering;
        const char* record;
        // With 1 and a record present, just 1300, 2 and 1297 stay enabled, so size and interval
        // fields are closed whatever the ticks say.
        int running;
        std::vector<int> enabled;
        std::vector<int> checked;
        const char* level;
        const char* baseName;
    } cases[] = {
        {"default record: log-file output",
         1,
         kKvelDefault,
         0,
         {1300, 2, 1287, 1288, 1297, 1301, 1302, 1305, 1296, 1299},
         {1287},
         "TRACE_LEVEL_VERBOSE",
         "C:\\HarluneKvelTrace.etl"},
        {"both outputs on: debugger output; a ticked mode keeps its size field enabled",
         1,
         "1*1*TRACE_LEVEL_ERROR*1*0*0*0*1*1*7*1*20*0*512*0*512*C:\\a.etl*",
         0,
         {1300, 2, 1287, 1288, 1297, 1303, 1294, 1289, 1290, 1291, 1292, 1298, 1293},
         {1288, 1301, 1294, 1292, 1298},
         "TRACE_LEVEL_ERROR",
         "C:\\a.etl"},
        {"both outputs off: log-file output",
         1,
         "0*0*TRACE_LEVEL_NONE*0*0*0*0*0*0*2*0*512*0*512*0*512*x.etl*",
         0,
         {1300, 2, 1287, 1288, 1297, 1301, 1302, 1305, 1296, 1299},
         {1287},
         "TRACE_LEVEL_NONE",
         "x.etl"},
        {"engineering flag off: log files only; the interval follows Flush",
         0,
         "0*1*TRACE_LEVEL_VERBOSE*0*0*0*0*0*1*5*0*512*0*512*0*512*C:\\a.etl*",
         0,
         {1300, 2, 1287, 1297, 1301, 1302, 1305, 1296, 1299, 1293},
         {1287, 1298},
         "TRACE_LEVEL_VERBOSE",
         "C:\\a.etl"},
        {"running: only the level can change",
         1,
         kKvelDefault,
         1,
         {1300, 2, 1297},
         {1287},
         "TRACE_LEVEL_VERBOSE",
         "C:\\HarluneKvelTrace.etl"},
        {"empty record: built-in values, resource states",
         0,
         "",
         1,
         {1300, 2, 1287, 1288, 1297, 1301, 1302, 1305, 1296, 1299},
         {1287},
         "TRACE_LEVEL_VERBOSE",
         "C:\\HarluneTrace.etl"},
        {"the level selects the entry it begins, case ignored",
         1,
         "1*0*trace_level_warn*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\a.etl*",
         0,
         {1300, 2, 1287, 1288, 1297, 1301, 1302, 1305, 1296, 1299},
         {1287},
         "TRACE_LEVEL_WARNING",
         "C:\\a.etl"},
        {"a level no entry begins with is shown as it is",
         1,
         "1*0*LOUD*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\a.etl*",
         0,
         {1300, 2, 1287, 1288, 1297, 1301, 1302, 1305, 1296, 1299},
         {1287},
         "LOUD",
         "C:\\a.etl"},
    };
    for (const auto& c : cases) {
        options::EngineeringFlag() = c.engineering;
        const Shown shown = Open(c.record, c.running);
        EXPECT_EQ(shown.enabled, c.enabled) << c.name;
        EXPECT_EQ(shown.checked, c.checked) << c.name;
        EXPECT_EQ(shown.level, c.level) << c.name;
        EXPECT_EQ(shown.baseName, c.baseName) << c.name;
    }
}

// The record supplies no numbers here, so the texts must come from the dialog itself. Opening
// compares neither of these two fields.
TEST_F(TraceOptionsDlgTest, EmptyRecordShowsTheBuiltInNumbers) {
    const Shown shown = Open("", 0);
    EXPECT_EQ(shown.interval, "2");
    EXPECT_EQ(shown.sequentialSize, "512");
}

// One dialog takes all the clicks, so each snapshot builds on the one before. 1305 is clicked
// twice: the second click clears it and leaves no mode ticked.
TEST_F(TraceOptionsDlgTest, FileModesExcludeEachOther) {
    CTraceOptionsDlg dialog(kKvelDefault, 0);
    std::vector<Shown> shown;
    const auto snap = [&shown](tk::CDialog& d) { shown.push_back(Snapshot(d)); };
    Run(dialog, {Click(1301), snap, Click(1302), snap, Click(1305), snap, Click(1305), snap});
    ASSERT_EQ(shown.size(), 4u);
    // Log-file output with the size field of the ticked mode, if any, enabled.
    const auto enabledWith = [](std::optional<int> sizeField) {
        std::vector<int> ids;
        // The candidates stand in tab order, so the filtered list can be compared directly with
        // the enabled list of a snapshot.
        for (const int id : {1300, 2, 1287, 1288, 1297, 1301, 1303, 1302, 1295, 1305, 1304, 1296, 1299}) {
            const bool isSize = id == 1303 || id == 1295 || id == 1304;
            // An int compared with an empty optional is unequal, so std::nullopt drops all three
            // size fields, while 1303 keeps that one and drops 1295 and 1304.
            if (!isSize || id == sizeField)
                ids.push_back(id);
        }
        return ids;
    };
    EXPECT_EQ(shown[0].checked, (std::vector<int>{1287, 1301}));
    EXPECT_EQ(shown[0].enabled, enabledWith(1303));
    // Ticking Circular clears Sequential and disables its size field.
    EXPECT_EQ(shown[1].checked, (std::vector<int>{1287, 1302}));
    EXPECT_EQ(shown[1].enabled, enabledWith(1295));
    EXPECT_EQ(shown[2].checked, (std::vector<int>{1287, 1305}));
    EXPECT_EQ(shown[2].enabled, enabledWith(1304));
    EXPECT_EQ(shown[3].checked, (std::vector<int>{1287}));
    EXPECT_EQ(shown[3].enabled, enabledWith(std::nullopt));
}

// Walks from log files to debugger output and back, clicking each output twice, then saves. The
// clicks on 1298 and 1292 come while debugger output is chosen, since both are disabled under log
// files.
TEST_F(TraceOptionsDlgTest, OutputChoiceAndDebuggerTicksThatStayInTheRecord) {
    CTraceOptionsDlg dialog(kKvelDefault, 0);
    std::vector<Shown> shown;
    const auto snap = [&shown](tk::CDialog& d) { shown.push_back(Snapshot(d)); };
    const int result = Run(dialog, {Click(1288), snap, Click(1288), snap, Click(1298), Click(1292), snap,
                                    Click(1287), snap, Click(1287), snap, Click(1300)});
    ASSERT_EQ(shown.size(), 5u);
    const std::vector<int> debuggerOutput = {1300, 2, 1287, 1288, 1297, 1294, 1289, 1290, 1291, 1292, 1298};
    EXPECT_EQ(shown[0].checked, std::vector<int>{1288});
    EXPECT_EQ(shown[0].enabled, debuggerOutput);
    // Clicking the chosen output again keeps it chosen.
    EXPECT_EQ(shown[1].checked, std::vector<int>{1288});
    // Flush enables the interval.
    EXPECT_EQ(shown[2].checked, (std::vector<int>{1288, 1292, 1298}));
    std::vector<int> withInterval = debuggerOutput;
    // 1293 is the last id of kControls, so appending it keeps the list in tab order.
    withInterval.push_back(1293);
    EXPECT_EQ(shown[2].enabled, withInterval);
    // Back to log files: the debugger settings are disabled but keep their ticks.
    const std::vector<int> logFileOutput = {1300, 2, 1287, 1288, 1297, 1301, 1302, 1305, 1296, 1299};
    EXPECT_EQ(shown[3].checked, (std::vector<int>{1287, 1292, 1298}));
    // The interval 1293 is disabled again although Flush is still ticked.
    EXPECT_EQ(shown[3].enabled, logFileOutput);
    EXPECT_EQ(shown[4].checked, (std::vector<int>{1287, 1292, 1298}));
    EXPECT_EQ(result, tk::IDOK);
    // The two ones before the interval 2 are 1292 and 1298: the record keeps them although
    // log-file output is saved.
    EXPECT_EQ(dialog.Record(),
              "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*1*1*2*0*512*0*512*0*512*C:\\HarluneKvelTrace.etl*");
}

// A refused Save shows one error, puts the focus on the offending control and leaves the dialog
// open. Run then returns IDCANCEL because the dialog has not ended when the actions run out.
TEST_F(TraceOptionsDlgTest, SaveRefusesTheFirstFailingValue) {
    const struct {
        const char* name;
        // The edits first make the value count: a size is checked for a ticked mode, so 1301 is
        // clicked before 1303 is typed, and the interval rows choose 1288 and tick 1298. A leading
        // zero is refused like a plain zero, as 05 and 0512 show.
        std::vector<Action> edits;
        const char* message;
        int focus;
    } cases[] = {
        {"interval 0", {Click(1288), Click(1298), Type(1293, "0")}, "Invalid flush interval value!\t", 1293},
        {"interval 05",
         {Click(1288), Click(1298), Type(1293, "05")},
         "Invalid flush interval value!\t",
         1293},
        {"interval empty",
         {Click(1288), Click(1298), Type(1293, "")},
         "Invalid flush interval value!\t",
         1293},
        {"sequential size 0", {Click(1301), Type(1303, "0")}, "Invalid maximum file size value!\t", 1303},
        {"circular size empty", {Click(1302), Type(1295, "")}, "Invalid maximum file size value!\t", 1295},
        {"new-file size 0512", {Click(1305), Type(1304, "0512")}, "Invalid maximum file size value!\t", 1304},
        {"no dot in the base name",
         {Type(1296, "C:\\HarluneTrace")},
         "Base Name for the log file(s) needs to have an extention! (*.etl)\t",
         1296},
        {"a folder that does not exist",
         {Type(1296, "C:\\NoSuchFolder\\trace.etl")},
         "The provided Base Name for the log file(s) is not valid!\t",
         1296},
        {"under debugger output a name without a dot is still tested as a file",
         {Type(1296, "C:\\NoSuchFolder\\trace"), Click(1288)},
         "The provided Base Name for the log file(s) is not valid!\t",
         1296},
    };
    for (const auto& c : cases) {
        // The comparison below expects exactly one message, so those of the previous row must be
        // gone.
        fake::Toolkit().Reset();
        CTraceOptionsDlg dialog(kKvelDefault, 0);
        // Starts as false, so a probing action that does not run fails the row.
        bool stayedOpen = false;
        int focus = 0;
        std::vector<Action> actions = c.edits;
        actions.push_back(Click(1300));
        actions.push_back([&](tk::CDialog& d) {
            stayedOpen = !d.IsEnded();
            focus = d.FocusedControl();
        });
        EXPECT_EQ(Run(dialog, actions), tk::IDCANCEL) << c.name;
        EXPECT_TRUE(stayedOpen) << c.name;
        EXPECT_EQ(focus, c.focus) << c.name;
        EXPECT_EQ(Messages(),
                  (std::vector<fake::ShownMessage>{{c.message, "Data Error", tk::MessageIcon::Error}}))
            << c.name;
        // Typed values reach the record through an accepted Save, so here it must still equal the
        // constructor's argument.
        EXPECT_EQ(dialog.Record(), kKvelDefault) << c.name;
    }
}

// Checks the whole record after Save. In the debugger row 1288 turns 1*0 into 0*1, 1294 and 1291
// set the first and fourth debugger ticks, and 1298 with 9999 fills the next two fields:
// 0*1*TRACE_LEVEL_VERBOSE*1*0*0*1*0*1*9999.
TEST_F(TraceOptionsDlgTest, SaveFormsTheRecord) {
    const struct {
        const char* name;
        int engineering;
        const char* record;
        // Running limits what the user can change, not what Save checks: a record with Flush at
        // interval 0 and a ticked mode of size 0 is refused although just the level is open to
        // edits.
        int running;
        // May contain a Save of its own: the corrected-size row saves with 0, is refused, types
        // 99999 and is accepted by the Save appended below.
        std::vector<Action> edits;
        const char* saved; // null: Save is refused and the record stays as it was
    } cases[] = {
        {"unchanged", 1, kKvelDefault, 0, {}, kKvelDefault},
        {"sequential mode of 64 MB",
         1,
         kKvelDefault,
         0,
         {Click(1301), Type(1303, "64")},
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*1*64*0*512*0*512*C:\\HarluneKvelTrace.etl*"},
        {"a refused size corrected",
         1,
         kKvelDefault,
         0,
         {Click(1301), Type(1303, "0"), Click(1300), Type(1303, "99999")},
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*1*99999*0*512*0*512*C:\\HarluneKvelTrace.etl*"},
        {"debugger output with kernel flags and a flush interval",
         1,
         kKvelDefault,
         0,
         {Click(1288), Click(1294), Click(1291), Click(1298), Type(1293, "9999")},
         "0*1*TRACE_LEVEL_VERBOSE*1*0*0*1*0*1*9999*0*512*0*512*0*512*C:\\HarluneKvelTrace.etl*"},
        {"an unticked mode keeps an empty size",
         1,
         kKvelDefault,
         0,
         {Click(1301), Type(1303, ""), Click(1301)},
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0**0*512*0*512*C:\\HarluneKvelTrace.etl*"},
        {"a level typed as the user wants it",
         1,
         kKvelDefault,
         0,
         {Type(1297, "MY_LEVEL")},
         "1*0*MY_LEVEL*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneKvelTrace.etl*"},
        {"running: the checks still run on the values that cannot change",
         1,
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*1*0*1*0*0*512*0*512*C:\\a.etl*",
         1,
         {[](tk::CDialog& d) { EXPECT_EQ(d.UserSelect(1297, "TRACE_LEVEL_ERROR"), ""); }},
         nullptr},
        {"running with valid values",
         1,
         kKvelDefault,
         1,
         {[](tk::CDialog& d) { EXPECT_EQ(d.UserSelect(1297, "TRACE_LEVEL_ERROR"), ""); }},
         "1*0*TRACE_LEVEL_ERROR*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneKvelTrace.etl*"},
        {"engineering flag off turns debugger output into log files",
         0,
         "0*1*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\a.etl*",
         0,
         {},
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\a.etl*"},
        {"empty record: the built-in values",
         1,
         "",
         0,
         {},
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneTrace.etl*"},
    };
    for (const auto& c : cases) {
        fake::Toolkit().Reset();
        options::EngineeringFlag() = c.engineering;
        CTraceOptionsDlg dialog(c.record, c.running);
        std::vector<Action> actions = c.edits;
        actions.push_back(Click(1300));
        const int result = Run(dialog, actions);
        EXPECT_EQ(result, c.saved ? tk::IDOK : tk::IDCANCEL) << c.name;
        EXPECT_EQ(dialog.Record(), c.saved ? c.saved : c.record) << c.name;
    }
}

TEST_F(TraceOptionsDlgTest, LogFileNameCheckLeavesFilesAsTheyWere) {
    // An existing file passes and keeps its contents.
    const auto existing = *Machine().HostPath("C:\\kept.etl");
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the dialog tests the name.
    std::ofstream(existing) << "trace data";
    CTraceOptionsDlg keep(kKvelDefault, 0);
    EXPECT_EQ(Run(keep, {Type(1296, "C:\\kept.etl"), Click(1300)}), tk::IDOK);
    std::stringstream contents;
    contents << std::ifstream(existing).rdbuf();
    EXPECT_EQ(contents.str(), "trace data");

    // A new name passes and leaves no file behind.
    CTraceOptionsDlg fresh(kKvelDefault, 0);
    EXPECT_EQ(Run(fresh, {Type(1296, "C:\\fresh.etl"), Click(1300)}), tk::IDOK);
    // The list is compared as a whole, so a leftover C:\fresh.etl would show up as a second entry.
    EXPECT_EQ(Machine().Files(), std::vector<std::string>{"C:\\kept.etl"});
    EXPECT_TRUE(Messages().empty());
}

// Each row makes the same edit, a sequential mode of size 7, and differs in how the dialog ends.
// The edit must appear in the record after IDOK and be dropped after IDCANCEL.
TEST_F(TraceOptionsDlgTest, OnlySaveAccepts) {
    const struct {
        const char* name;
        Action end;
        int result;
    } cases[] = {
        {"Enter presses Save", [](tk::CDialog& d) { d.UserEnter(); }, tk::IDOK},
        {"Escape cancels", [](tk::CDialog& d) { d.UserEscape(); }, tk::IDCANCEL},
        {"the close box cancels", [](tk::CDialog& d) { d.UserClose(); }, tk::IDCANCEL},
        {"Cancel", Click(2), tk::IDCANCEL},
    };
    for (const auto& c : cases) {
        CTraceOptionsDlg dialog(kKvelDefault, 0);
        // Set inside the modal loop, because after Run the dialog has ended in every row and the
        // effect of the OK command could no longer be told.
        bool openAfterOk = false;
        const int result = Run(dialog, {Click(1301), Type(1303, "7"),
                                        [&](tk::CDialog& d) {
                                            d.OnCommand(tk::IDOK); // the standard OK command does nothing
                                            openAfterOk = !d.IsEnded();
                                        },
                                        c.end});
        EXPECT_TRUE(openAfterOk) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(dialog.Record(),
                  c.result == tk::IDOK
                      ? "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*1*7*0*512*0*512*C:\\HarluneKvelTrace.etl*"
                      : kKvelDefault)
            << c.name;
    }
}

} // namespace
