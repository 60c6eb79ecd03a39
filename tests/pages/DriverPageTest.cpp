/*
 * Drives the driver pages in a fake toolkit on top of a simulated machine and compares buttons,
 * history, messages and trace providers after each operation. Ticked boxes become flag words, and
 * the ticks together with the trace options form the page record that is compared with the applied
 * states. Apply sends the words and the level to the providers of a running session and adds the
 * record to the history; Undo walks back through that history. A session has to be started before
 * Apply can work, while the global logger is written to the registry without one. Several tests
 * carry one page through a list of steps, so the order of those steps matters.
 */
#include "pages/DriverPage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TraceFlagTables.h"
#include "options/ProgramWide.h"
#include "platform/sim/SimMachine.h"
#include "resources/Resources.h"
#include "tests/fake_toolkit/FakeToolkit.h"
#include "tests/fake_toolkit/PageFixture.h"

namespace {

using core::DriverIndex;
using pages::CDriverPage;

constexpr int kApply = res::kIdApply;
constexpr int kUndo = res::kIdUndoChanges;
// The subkeys of this key are named by provider GUID and hold the Flags and Level values the
// global logger test reads.
constexpr const char* kGlobalLoggerKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";

// Writes upper-case digits without padding, so zero becomes 0x0 and 0x100003 stays as it is. The
// longest result, 0x and eight digits, fits the buffer with its terminator.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The page fixture with the engineering settings offered.
class DriverPageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        options::EngineeringFlag() = 1;
    }

    // The user clicks a control of the page.
    void Click(int id) { EXPECT_EQ(MainWindow().UserClick(id), "") << "click " << id; }
    // The user clicks the page's check box with this label.
    void ClickBox(std::string_view label) {
        // Finds the control through the driver's own box table, so tests name labels and not ids.
        // The first matching label is clicked; an unknown label is reported as a failure, but the
        // test goes on.
        for (const auto& box : Page().Driver().flags.boxes) {
            if (box.label == label)
                return Click(box.control);
        }
        ADD_FAILURE() << "no box " << label;
    }
    bool Enabled(int id) { return Page().IsControlEnabled(id); }

    // The providers enabled in the page's session, as "GUID level flags".
    std::vector<std::string> Providers() {
        // The list keeps the session's provider order, and expectations depend on it. A missing
        // session yields one marker entry, which tells it apart from a running session without
        // providers, whose list is empty.
        std::vector<std::string> providers;
        const auto session = Machine().FindSession(Page().Driver().sessionName);
        if (!session)
            return {"no session"};
        for (const auto& provider : session->providers) {
            providers.push_back(core::GuidToString(provider.guid) + " " + std::to_string(provider.level) +
                                " " + Hex(provider.flags));
        }
        return providers;
    }
};

// A freshly opened page has one applied state, made of a 0* for each box followed by the options
// record. For the first row 25 boxes give 50 characters and the options 84, together 134.
TEST_F(DriverPageTest, InitialisationSeedsTheHistoryWithThePageRecord) {
    const struct {
        DriverIndex index;
        std::size_t boxes;
        std::size_t recordLength;
        const char* options;
    } cases[] = {
        {core::kOrvalundIndex, 25, 134,
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneOrvalundTrace.etl*"},
        {core::kKvelIndex, 29, 138,
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneKvelTrace.etl*"},
        {core::kTorseyIndex, 43, 168,
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneTorseyTrace.etl*"},
    };
    for (const auto& c : cases) {
        CDriverPage& page = OpenIndex(c.index);
        EXPECT_FALSE(Enabled(kApply));
        EXPECT_FALSE(Enabled(kUndo));
        EXPECT_FALSE(page.Edited());
        EXPECT_EQ(page.HistoryIndex(), 0);
        EXPECT_EQ(page.TraceOptionsRecord(), c.options);
        std::string zeros;
        for (std::size_t i = 0; i < c.boxes; ++i)
            zeros += "0*";
        // Comparing the full vector also proves that there is no second entry. The zeros mean that
        // a page opens with no box ticked.
        EXPECT_EQ(page.AppliedStates(), std::vector<std::string>{zeros + c.options});
        EXPECT_EQ(page.AppliedStates()[0].size(), c.recordLength);
        ASSERT_TRUE(page.Session());
        EXPECT_FALSE(page.Session()->Running());
        EXPECT_FALSE(page.Running());
    }
}

// The steps share one page, and each expectation rests on those before it. Starting enables Apply
// without any edit, because the new session has no flags yet, and applying then adds an entry even
// though no box is ticked. Undo first drops an unapplied edit and keeps the history length; with
// nothing left to drop, it removes the last entry.
TEST_F(DriverPageTest, ButtonsAndHistoryFollowEveryTransition) {
    CDriverPage& page = Open<pages::CKvelDlg>();
    const struct {
        const char* step;
        std::function<void()> act;
        bool apply, undo;
        // Set by the first tick and still set after the box is cleared or an unapplied edit is
        // undone; it falls back to 0 when Undo steps back in the history.
        bool edited;
        std::size_t history;
    } steps[] = {
        {"tick Open", [&] { ClickBox("Open"); }, true, true, 1, 1},
        {"clear it again at the first entry", [&] { ClickBox("Open"); }, false, false, 1, 1},
        {"start", [&] { page.StartTraceLogging(); }, true, false, 1, 1},
        {"apply", [&] { Click(kApply); }, false, false, 1, 2},
        {"tick Open", [&] { ClickBox("Open"); }, true, true, 1, 2},
        {"clear it again past the first entry", [&] { ClickBox("Open"); }, false, true, 1, 2},
        {"tick Open", [&] { ClickBox("Open"); }, true, true, 1, 2},
        {"apply", [&] { Click(kApply); }, false, true, 1, 3},
        {"tick Cancel", [&] { ClickBox("Cancel"); }, true, true, 1, 3},
        {"undo the unapplied edit", [&] { Click(kUndo); }, false, true, 1, 3},
        {"undo: step back", [&] { Click(kUndo); }, true, true, 0, 2},
        {"undo: step back to the first entry", [&] { Click(kUndo); }, true, false, 0, 1},
        {"stop", [&] { page.StopTraceLogging(); }, true, false, 0, 1},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(Enabled(kApply), s.apply) << s.step;
        EXPECT_EQ(Enabled(kUndo), s.undo) << s.step;
        EXPECT_EQ(page.Edited(), s.edited) << s.step;
        EXPECT_EQ(page.AppliedStates().size(), s.history) << s.step;
        // The index points at the last entry at every step, so stepping back shortens the history
        // and leaves nothing to step forward to.
        EXPECT_EQ(page.HistoryIndex(), static_cast<int>(page.AppliedStates().size()) - 1) << s.step;
    }
}

TEST_F(DriverPageTest, UndoPutsBackTheLastAppliedStateThenStepsBack) {
    CDriverPage& page = Open<pages::COrvalundDlg>();
    page.StartTraceLogging();
    const char* const applied[] = {"Open", "Close", "Power"};
    // The ticks add up because no box is cleared: the applied words are 0x1, 0x3 and 0x100003.
    // With the opening state that makes four entries.
    for (const char* label : applied) {
        ClickBox(label);
        Click(kApply);
    }
    ASSERT_EQ(page.AppliedStates().size(), 4u);
    EXPECT_EQ(page.ComputeTraceFlags(), 0x1u | 0x2u | (1u << 20));

    // An unapplied edit and an option change: Undo puts back boxes and options, and does not step further.
    ClickBox("Test");
    // The actions have to be queued before the options dialog is shown, since that call is modal.
    // A level change is used because the session is running and the other options are then
    // disabled.
    fake::Toolkit().modalActions = {[](tk::CDialog& d) {
        EXPECT_EQ(d.UserSelect(res::kIdOptLevel, "TRACE_LEVEL_ERROR"), "");
        EXPECT_EQ(d.UserClick(res::kIdOptSave), "");
    }};
    page.ShowTraceLoggingOptions();
    // Makes sure that the option really changed; otherwise the comparison after Undo would pass
    // without showing anything.
    ASSERT_NE(page.TraceOptionsRecord(), Page().Driver().defaultTraceOptions);
    Click(kUndo);
    EXPECT_EQ(page.ComputeTraceFlags(), 0x1u | 0x2u | (1u << 20));
    EXPECT_EQ(page.TraceOptionsRecord(), Page().Driver().defaultTraceOptions);
    EXPECT_EQ(page.AppliedStates().size(), 4u);
    EXPECT_FALSE(Enabled(kApply));

    // Each step back shows the state applied before, checked box by box on the page itself.
    const struct {
        std::uint32_t flags;
        bool undo;
    } back[] = {{0x1u | 0x2u, true}, {0x1u, true}, {0u, false}};
    // The history shrinks from four entries to one over these rows. Apply stays enabled
    // throughout, because the page now differs from what the providers were given.
    for (const auto& b : back) {
        Click(kUndo);
        EXPECT_TRUE(Enabled(kApply));
        EXPECT_EQ(Enabled(kUndo), b.undo);
        EXPECT_EQ(page.ComputeTraceFlags(), b.flags);
        for (std::size_t i = 0; i < page.CheckStates().size(); ++i) {
            const auto& box = page.Driver().flags.boxes[i];
            // Shifting by the box's bit picks its expected tick: with 0x3, bit 1 gives 1 and bit
            // 20 gives 0. One word is enough here, as the boxes of this page all belong to the
            // first.
            EXPECT_EQ(page.IsDlgButtonChecked(box.control), static_cast<int>((b.flags >> box.bit) & 1u))
                << box.label;
        }
    }
    EXPECT_EQ(page.AppliedStates().size(), 1u);
    // The state stepped back to reaches the driver only by a later Apply.
    EXPECT_EQ(Providers(), (std::vector<std::string>{"8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64 5 0x100003",
                                                     "8A28D106-0410-4618-8D83-CC7ABD4E3C08 5 0x100003"}));
    // Applying the empty state does not remove the providers; they stay enabled in the session
    // with flags 0x0.
    Click(kApply);
    EXPECT_EQ(Providers(), (std::vector<std::string>{"8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64 5 0x0",
                                                     "8A28D106-0410-4618-8D83-CC7ABD4E3C08 5 0x0"}));
}

// Runs one fixed sequence per driver and compares all the messages at once, so text, caption, icon
// and order are all fixed. Apply and Stop are tried before the session exists, then Start is
// called twice, then Stop succeeds.
TEST_F(DriverPageTest, RefusalsAndConfirmationsNameTheDriver) {
    const struct {
        DriverIndex index;
        const char* notStarted;
        const char* alreadyRunning;
        const char* started;
        const char* notRunning;
        const char* stopped;
    } cases[] = {
        {core::kOrvalundIndex,
         "The Quillmount Orvalund/Solvane trace session is not started yet!\t\nPlease start the trace "
         "logging first "
         "...\t",
         "Quillmount Orvalund/Solvane trace session is already running ...\t\nPlease use the Apply button to "
         "make "
         "any changes.\t",
         "Quillmount Orvalund/Solvane trace session started successfully.\t\nYou can now use the Apply "
         "button to "
         "enforce selected Debugging Traces.\t",
         "Quillmount Orvalund/Solvane trace session is not running!\t\n",
         "Quillmount Orvalund/Solvane trace session stopped successfully."},
        {core::kKvelIndex,
         "The Quillmount Kvel trace session is not started yet!\t\nPlease start the trace logging first "
         "...\t",
         "Quillmount Kvel trace session is already running ...\t\nPlease use the Apply button to make any "
         "changes.\t",
         "Quillmount Kvel trace session started successfully.\t\nYou can now use the Apply button to enforce "
         "selected Debugging Traces.\t",
         "Quillmount Kvel trace session is not running!\t\n",
         "Quillmount Kvel trace session stopped successfully."},
        {core::kTorseyIndex,
         "The Torsey trace session is not started yet!\t\nPlease start the trace logging first ...\t",
         "Torsey trace session is already running ...\t\nPlease use the Apply button to make any changes.\t",
         "Torsey trace session started successfully.\t\nYou can now use the Apply button to enforce selected "
         "Debugging Traces.\t",
         "Torsey trace session is not running!\t\n", "Torsey trace session stopped successfully."},
    };
    using Info = fake::ShownMessage;
    constexpr auto information = tk::MessageIcon::Information;
    for (const auto& c : cases) {
        // Has to come before the page opens, so that a message shown while opening would count as
        // an extra entry and fail the row.
        Messages().clear();
        CDriverPage& page = OpenIndex(c.index);
        // Apply is disabled on a fresh page; the tick enables it so that it can be clicked and
        // refused.
        ClickBox(page.Driver().flags.boxes[0].label);
        const auto history = page.AppliedStates();

        Click(kApply); // refused: nothing runs
        EXPECT_TRUE(Enabled(kApply));
        EXPECT_TRUE(Enabled(kUndo));
        page.StopTraceLogging();
        page.StartTraceLogging();
        page.StartTraceLogging(); // refused: it runs
        page.StopTraceLogging();
        // Neither the refusals nor a successful start and stop add an applied state.
        EXPECT_EQ(page.AppliedStates(), history);
        EXPECT_EQ(Messages(),
                  (std::vector<Info>{{c.notStarted, "Apply Changes", information},
                                     {c.notRunning, "Stop Trace Logging", tk::MessageIcon::Warning},
                                     {c.started, "Start Trace Logging", information},
                                     {c.alreadyRunning, "Start Trace Logging", information},
                                     {c.stopped, "Stop Trace Logging", information}}));
        EXPECT_FALSE(Machine().FindSession(page.Driver().sessionName));
    }
}

// A caller learns from the page's outcome what an operation came to; what the user saw is its messages.
TEST_F(DriverPageTest, EachOperationLeavesItsOutcome) {
    using Kind = tracing::Outcome::Kind;
    // One page serves all the steps, so the session state carries over. The stop with a failing
    // disable still ends the session: if it were left running, the next start would be Refused and
    // not Failed.
    CDriverPage& page = Open<pages::CKvelDlg>();
    EXPECT_FALSE(page.LastOutcome()); // the silent load of the default file is no operation of the user's

    const struct {
        const char* what;
        std::function<void()> act;
        Kind kind;
        // Separate from the kind: a stop can be Done and still not Ok, when a call on the way
        // failed and is listed in the failures.
        bool ok;
        std::vector<tracing::FailedCall> failures;
    } steps[] = {
        {"stop while not running", [&] { page.StopTraceLogging(); }, Kind::Refused, false, {}},
        {"apply while not running",
         [&] {
             ClickBox("Close");
             Click(kApply);
         },
         Kind::Refused,
         false,
         {}},
        {"start", [&] { page.StartTraceLogging(); }, Kind::Done, true, {}},
        {"start again", [&] { page.StartTraceLogging(); }, Kind::Refused, false, {}},
        {"apply",
         [&] {
             ClickBox("Open");
             Click(kApply);
         },
         Kind::Done,
         true,
         {}},
        {"stop with a failing disable",
         [&] {
             Fail("EnableTrace", 5);
             page.StopTraceLogging();
         },
         Kind::Done,
         false,
         {{"EnableTrace", 5}}},
        {"start that the system refuses",
         [&] {
             Fail("StartTrace", 1450);
             page.StartTraceLogging();
         },
         Kind::Failed,
         false,
         {{"StartTrace", 1450}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Leaves just this step's messages in the toolkit, so that they can be compared one to one
        // with those the outcome carries.
        Messages().clear();
        step.act();
        ASSERT_TRUE(page.LastOutcome());
        const tracing::Outcome& outcome = *page.LastOutcome();
        EXPECT_EQ(outcome.kind(), step.kind);
        EXPECT_EQ(outcome.Ok(), step.ok);
        EXPECT_EQ(outcome.Failures(), step.failures);
        std::vector<fake::ShownMessage> shown;
        for (const tracing::Message& message : outcome.Messages())
            shown.push_back({message.text, message.caption, message.icon});
        EXPECT_EQ(Messages(), shown);
        // A refused or failed operation must tell the user something; an operation that was done
        // may be silent.
        EXPECT_FALSE(shown.empty() && step.kind != Kind::Done);
    }
}

// The session is started on the machine before the page opens, under the name the page looks for.
// The page must take it as its own: Start is refused, and Apply works without a start from this
// page.
TEST_F(DriverPageTest, ASessionLeftRunningIsFoundAgain) {
    ASSERT_EQ(Machine().StartSession("HBC_Torsey_Trace_Session"), platform::kSuccess);
    CDriverPage& page = Open<pages::CTorseyDlg>();
    EXPECT_EQ(page.Running(), true);
    page.StartTraceLogging();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].caption, "Start Trace Logging");
    // A refused start does not enable Apply, unlike a successful one, so the tick below is what
    // makes it clickable.
    EXPECT_FALSE(Enabled(kApply));
    ClickBox("Write");
    Click(kApply);
    // The Torsey page has a flag word for each of its two providers. The ticked box belongs to the
    // first, and the second is still enabled, with 0x0.
    EXPECT_EQ(Providers(), (std::vector<std::string>{"FF394BD1-E09B-470E-987A-536D3F6E624A 5 0x40000",
                                                     "5B9A631B-7254-498D-AF4E-F7BCABD66E16 5 0x0"}));
}

// Orvalund sends one word to both providers, Kvel has one provider, and Torsey sends its first
// word to one provider and its second to the other. So Power alone on Torsey gives 0x0 and 0x1.
// The expected levels are 0 for NONE, 2 for ERROR, 3 for WARNING and 5 for VERBOSE.
TEST_F(DriverPageTest, ApplyEnablesEachPagesProvidersWithItsWords) {
    const struct {
        DriverIndex index;
        std::vector<const char*> boxes;
        const char* level; // the trace options record's level field
        std::vector<std::string> providers;
    } cases[] = {
        {core::kOrvalundIndex,
         {"Open"},
         "TRACE_LEVEL_VERBOSE",
         {"8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64 5 0x1", "8A28D106-0410-4618-8D83-CC7ABD4E3C08 5 0x1"}},
        {core::kOrvalundIndex,
         {"Read Data Flow", "Write Data Flow"},
         "TRACE_LEVEL_ERROR",
         {"8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64 2 0x1800000",
          "8A28D106-0410-4618-8D83-CC7ABD4E3C08 2 0x1800000"}},
        {core::kKvelIndex, {"Open"}, "TRACE_LEVEL_VERBOSE", {"E780CD10-DAAE-4CA0-A080-65371D9A8B4C 5 0x10"}},
        {core::kKvelIndex,
         {"WMI", "Cancel"},
         "TRACE_LEVEL_NONE",
         {"E780CD10-DAAE-4CA0-A080-65371D9A8B4C 0 0x10000400"}},
        {core::kTorseyIndex,
         {"Power"},
         "TRACE_LEVEL_VERBOSE",
         {"FF394BD1-E09B-470E-987A-536D3F6E624A 5 0x0", "5B9A631B-7254-498D-AF4E-F7BCABD66E16 5 0x1"}},
        {core::kTorseyIndex,
         {"Open", "HDLC Receive", "HDLC Initialization"},
         "TRACE_LEVEL_WARNING",
         {"FF394BD1-E09B-470E-987A-536D3F6E624A 3 0x1000080", "5B9A631B-7254-498D-AF4E-F7BCABD66E16 3 0x40"}},
    };
    for (const auto& c : cases) {
        // Rows repeat a driver, and a session left by the row before would make Start refuse and
        // still list its providers.
        for (const auto& session : Machine().Sessions())
            Machine().StopSession(session.name);
        CDriverPage& page = OpenIndex(c.index);
        // The level is chosen in the options dialog.
        fake::Toolkit().modalActions = {[&](tk::CDialog& d) {
            EXPECT_EQ(d.UserSelect(res::kIdOptLevel, c.level), "");
            EXPECT_EQ(d.UserClick(res::kIdOptSave), "");
        }};
        page.ShowTraceLoggingOptions();
        // The star before the level is at position 3, after 1*0, so this proves that the level
        // sits in its own field and that the dialog was saved.
        ASSERT_EQ(page.TraceOptionsRecord().find("*" + std::string(c.level) + "*"), 3u);
        page.StartTraceLogging();
        // The empty list also shows that the session exists, since a missing one would give the
        // marker entry.
        EXPECT_EQ(Providers(), std::vector<std::string>{}) << "starting enables no provider";
        for (const char* box : c.boxes)
            ClickBox(box);
        // Counts the EnableTrace calls of Apply without failing any.
        Machine().ClearFaults();
        platform::sim::Fault counter;
        counter.call = "EnableTrace";
        counter.status = platform::kErrorAccessDenied;
        // The fault would strike after a million passing calls, which this test does not reach, so
        // its status is never returned and just its counter is of use.
        counter.skip = 1'000'000;
        Machine().AddFault(counter);
        Click(kApply);
        EXPECT_EQ(Providers(), c.providers) << c.boxes[0];
        // The Kvel driver's single provider is enabled once.
        EXPECT_EQ(Machine().Faults().at(0).seen, c.providers.size()) << c.boxes[0];
        EXPECT_FALSE(Enabled(kApply));
        // The opening state and this Apply. Saving the options before the start added no entry of
        // its own.
        EXPECT_EQ(page.AppliedStates().size(), 2u);
    }
}

// Apply enables the providers in order and gives up at the first failure. With one passing call
// the second fails, so two calls are seen and one provider is listed; with none passing, one call
// is seen and the list is empty. In both cases the page keeps its pending edit.
TEST_F(DriverPageTest, AFailedEnableAddsNoHistoryAndStopsTheSecond) {
    const struct {
        DriverIndex index;
        std::uint64_t passing; // EnableTrace calls that pass before the next one fails
        std::vector<std::string> providers;
        std::uint64_t calls;
    } cases[] = {
        // A provider enabled before the second enable failed stays enabled with its new flags.
        {core::kOrvalundIndex, 1, {"8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64 5 0x1"}, 2},
        {core::kTorseyIndex, 1, {"FF394BD1-E09B-470E-987A-536D3F6E624A 5 0x80"}, 2},
        // The second provider is not tried after the first failed.
        {core::kOrvalundIndex, 0, {}, 1},
        {core::kTorseyIndex, 0, {}, 1},
    };
    for (const auto& c : cases) {
        for (const auto& session : Machine().Sessions())
            Machine().StopSession(session.name);
        // The check below reads the fault at position 0, so faults of earlier rows must not be in
        // the list.
        Machine().ClearFaults();
        Messages().clear();
        CDriverPage& page = OpenIndex(c.index);
        page.StartTraceLogging();
        ClickBox("Open");
        platform::sim::Fault enableFails;
        enableFails.call = "EnableTrace";
        enableFails.status = platform::kErrorAccessDenied;
        // Lets this many calls through before the fault strikes; one failure is enough, since
        // Apply does not try again.
        enableFails.skip = c.passing;
        enableFails.times = 1;
        Machine().AddFault(enableFails);
        Click(kApply);
        // The first message is the confirmation of the start, the second the error of the failed
        // enable.
        ASSERT_EQ(Messages().size(), 2u);
        EXPECT_EQ(Messages()[1].caption, "Enable Trace ...");
        EXPECT_EQ(Messages()[1].icon, tk::MessageIcon::Error);
        // The edit is still unapplied, so Apply stays enabled and can be clicked again.
        EXPECT_TRUE(Enabled(kApply));
        EXPECT_EQ(page.AppliedStates().size(), 1u);
        EXPECT_EQ(page.HistoryIndex(), 0);
        EXPECT_EQ(Providers(), c.providers);
        EXPECT_EQ(Machine().Faults().at(0).seen, c.calls);
    }
}

// The masks follow from the box counts: 25 boxes fill 0x1FFFFFF, 29 fill 0x1FFFFFFF, and the 43 of
// Torsey split into 27 bits of the first word and 16 of the second. A box without a bit of its own
// would leave a gap.
TEST_F(DriverPageTest, SelectAllAndClearAllSetEveryWordBit) {
    const struct {
        DriverIndex index;
        std::uint32_t first, second;
    } cases[] = {
        {core::kOrvalundIndex, 0x1FFFFFF, 0},
        {core::kKvelIndex, 0x1FFFFFFF, 0},
        {core::kTorseyIndex, 0x7FFFFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        CDriverPage& page = OpenIndex(c.index);
        page.SelectAll();
        EXPECT_EQ(page.ComputeTraceFlags(0), c.first);
        EXPECT_EQ(page.ComputeTraceFlags(1), c.second);
        EXPECT_TRUE(Enabled(kApply));
        for (const auto& box : page.Driver().flags.boxes)
            EXPECT_EQ(page.IsDlgButtonChecked(box.control), 1) << box.label;
        page.ClearAll();
        EXPECT_EQ(page.ComputeTraceFlags(0), 0u);
        EXPECT_EQ(page.ComputeTraceFlags(1), 0u);
        // With all boxes cleared the page equals its first applied state again, so there is
        // nothing to apply or undo.
        EXPECT_FALSE(Enabled(kApply));
        EXPECT_FALSE(Enabled(kUndo));
    }
}

TEST_F(DriverPageTest, GlobalLoggerTakesThePageWordsAndTheProgramWideLevel) {
    // WARNING differs from the pages' own VERBOSE, so the Level 3 expected below can come from
    // this record alone; the page's level would give 5.
    options::GlobalLoggerOptions() = "TRACE_LEVEL_WARNING*0*0*0*0*0*2*C:\\HarluneGlobalTrace.etl*";
    const struct {
        DriverIndex index;
        std::vector<const char*> boxes;
        std::vector<std::pair<const char*, std::uint32_t>> subkeys; // GUID, Flags
    } cases[] = {
        {core::kOrvalundIndex,
         {"Open", "Power"},
         {{"8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64", 0x100001},
          {"8A28D106-0410-4618-8D83-CC7ABD4E3C08", 0x100001}}},
        {core::kKvelIndex, {"Open"}, {{"E780CD10-DAAE-4CA0-A080-65371D9A8B4C", 0x10}}},
        {core::kTorseyIndex,
         {"Open", "Power"},
         {{"FF394BD1-E09B-470E-987A-536D3F6E624A", 0x80}, {"5B9A631B-7254-498D-AF4E-F7BCABD66E16", 0x1}}},
    };
    for (const auto& c : cases) {
        // The subkeys are counted exactly, so those of the previous driver have to be removed
        // first.
        Machine().DeleteKeyTree(kGlobalLoggerKey);
        CDriverPage& page = OpenIndex(c.index);
        for (const char* box : c.boxes)
            ClickBox(box);
        page.EnableGlobalLogger(); // no session runs
        EXPECT_FALSE(Enabled(kApply));
        // Enabling the global logger counts as applying: it adds the page's state to the history
        // although no session runs.
        EXPECT_EQ(page.AppliedStates().size(), 2u);
        EXPECT_EQ(page.HistoryIndex(), 1);
        std::vector<std::string> subkeys;
        for (const auto& key : Machine().Keys()) {
            // The trailing backslash leaves out the logger key itself, and the extra character in
            // the substring skips it, so what remains is the GUID.
            if (key.starts_with(std::string(kGlobalLoggerKey) + "\\"))
                subkeys.push_back(key.substr(std::string(kGlobalLoggerKey).size() + 1));
        }
        ASSERT_EQ(subkeys.size(), c.subkeys.size());
        for (const auto& [guid, flags] : c.subkeys) {
            const std::string key = std::string(kGlobalLoggerKey) + "\\" + guid;
            EXPECT_EQ(Machine().Value(key, "Flags"), platform::sim::RegDword(flags)) << guid;
            EXPECT_EQ(Machine().Value(key, "Level"), platform::sim::RegDword(3)) << guid;
        }
        // Disabling changes nothing of the page.
        const auto history = page.AppliedStates();
        page.DisableGlobalLogger();
        EXPECT_EQ(page.AppliedStates(), history);
        EXPECT_FALSE(Enabled(kApply));
    }
}

// Covers both ways out of the dialog. A saved change is treated like an unapplied tick and can be
// undone; a cancelled dialog changes no option, yet the page's buttons are worked out anew.
TEST_F(DriverPageTest, TheOptionsDialogEditsTheRecordAndRunsTheComparison) {
    CDriverPage& page = Open<pages::CKvelDlg>();
    // An option changed alone enables Apply and Undo.
    fake::Toolkit().modalActions = {[](tk::CDialog& d) { EXPECT_EQ(d.UserClick(res::kIdOptCircular), ""); },
                                    [](tk::CDialog& d) { EXPECT_EQ(d.UserClick(res::kIdOptSave), ""); }};
    page.ShowTraceLoggingOptions();
    EXPECT_EQ(page.TraceOptionsRecord(),
              "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*1*512*0*512*C:\\HarluneKvelTrace.etl*");
    EXPECT_TRUE(Enabled(kApply));
    EXPECT_TRUE(Enabled(kUndo));
    Click(kUndo);
    EXPECT_EQ(page.TraceOptionsRecord(), page.Driver().defaultTraceOptions);

    // While the session runs the dialog lets only the level change; Cancel keeps the record and still
    // compares, which disables the Apply that Start enabled.
    page.StartTraceLogging();
    // Start enabled Apply without a change to the page, so its later disabling can be put down to
    // the comparison after Cancel.
    ASSERT_TRUE(Enabled(kApply));
    // Starts as false, so the test fails if the dialog does not open and the action never runs.
    bool onlyLevel = false;
    fake::Toolkit().modalActions = {[&](tk::CDialog& d) {
        onlyLevel = d.IsControlEnabled(res::kIdOptLevel) && !d.IsControlEnabled(res::kIdOptLogFiles) &&
                    !d.IsControlEnabled(res::kIdOptBaseName);
        EXPECT_EQ(d.UserClick(tk::IDCANCEL), "");
    }};
    page.ShowTraceLoggingOptions();
    EXPECT_TRUE(onlyLevel);
    EXPECT_EQ(page.TraceOptionsRecord(), page.Driver().defaultTraceOptions);
    EXPECT_FALSE(Enabled(kApply));
}

} // namespace
