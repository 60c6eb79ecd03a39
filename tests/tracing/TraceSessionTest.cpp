/*
 * Runs the life of a trace session on a simulated machine: a controller is made for a driver,
 * started with parsed settings, has providers enabled and is stopped. After each step the tests
 * compare the controller's own state, the session the machine records and the messages or outcome
 * returned. Faults on StartTrace, EnableTrace and ControlTrace show which failures end an
 * operation and which are only reported. The layout of the properties block that carries the names
 * is tested separately, without a machine.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/DriverCatalogue.h"
#include "core/StatusMessages.h"
#include "tests/fake_toolkit/MachineFixture.h"
#include "tracing/TracePropertiesBlock.h"
#include "tracing/TraceSession.h"

namespace {

using fake::ShownMessage;
using tracing::CTraceSession;
using tracing::TraceSettings;

// Shows the outcome's messages as the page does; true when the operation did what was asked.
bool Done(const tracing::Outcome& outcome) {
    // A success may carry messages as well, as when Stop ends the session although the disables
    // before it failed.
    tracing::ShowMessages(outcome, nullptr);
    return outcome.Succeeded();
}

ShownMessage StatusMessage(const char* caption, std::uint32_t status) {
    return {core::FormatStatusMessage(status), caption, tk::MessageIcon::Error};
}

// The default record of a driver with some of its 17 fields replaced (1-based field numbers).
std::string RecordWith(std::initializer_list<std::pair<int, const char*>> changes,
                       const core::DriverEntry& driver = core::DriverByIndex(core::kOrvalundIndex)) {
    std::vector<std::string> fields;
    std::string rest(driver.defaultTraceOptions);
    // Relies on the record having its 17 stars. Each turn cuts off one field with its star;
    // without one, find returns npos, npos + 1 wraps to 0 and the same rest would be read again.
    for (int i = 0; i < 17; ++i) {
        const std::size_t star = rest.find('*');
        fields.push_back(rest.substr(0, star));
        rest.erase(0, star + 1);
    }
    for (const auto& [field, text] : changes)
        fields[field - 1] = text;
    std::string record;
    for (const auto& field : fields)
        record += field + "*";
    return record;
}

using TraceSessionTest = MachineTest;

// The loop has no Reset(), so the drivers' sessions run side by side and are counted together at
// the end.
TEST_F(TraceSessionTest, DefaultRecordsStartFileSessions) {
    for (const core::DriverEntry& driver : core::Drivers()) {
        SCOPED_TRACE(driver.sessionName);
        CTraceSession session(driver.index);
        EXPECT_FALSE(session.Running());
        ASSERT_TRUE(
            Done(session.Start(CTraceSession::ParseTraceOptions(std::string(driver.defaultTraceOptions)))));
        EXPECT_TRUE(session.Running());
        EXPECT_EQ(session.logFileName, driver.defaultLogFile);

        const auto started = Machine().FindSession(driver.sessionName);
        ASSERT_TRUE(started);
        EXPECT_EQ(started->logFileName, driver.defaultLogFile);
        EXPECT_EQ(started->logFileMode, 0x4000u);
        EXPECT_EQ(started->maximumFileSize, 0u);
        EXPECT_EQ(started->flushTimer, 0u);
        EXPECT_EQ(started->bufferSize, 0u);
        EXPECT_EQ(started->enableFlags, 0u);
        EXPECT_TRUE(started->providers.empty());
        EXPECT_EQ(session.sessionHandle, started->handle);

        // A controller made later finds the session by its name, with its log file.
        CTraceSession later(driver.index);
        // The constructor looks for a session with the driver's name, so state, log file and
        // handle come from the machine and not from the first controller.
        EXPECT_TRUE(later.Running());
        EXPECT_EQ(later.logFileName, driver.defaultLogFile);
        EXPECT_EQ(later.sessionHandle, started->handle);
    }
    EXPECT_EQ(Machine().Sessions().size(), 3u);
    EXPECT_TRUE(Messages().empty());
}

// Debugger output has a fixed setup: buffer size 3 and mode 0x84100 in both cases, though only the
// first turns on fields 8 and 11. Kernel flags and the flush timer still come from the record.
TEST_F(TraceSessionTest, DebuggerOutputIgnoresTheFileFields) {
    const struct {
        const char* what;
        std::string record;
        std::uint32_t enableFlags;
        std::uint32_t flushTimer;
    } cases[] = {
        {"every kernel flag, real-time, sequential",
         RecordWith(
             {{1, "0"}, {2, "1"}, {4, "1"}, {5, "1"}, {6, "1"}, {7, "1"}, {8, "1"}, {11, "1"}, {12, "20"}}),
         0x10103, 0},
        {"empty first field, thread events, flush", RecordWith({{1, ""}, {5, "1"}, {9, "1"}, {10, "9"}}), 0x2,
         9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases use Torsey's session name, and a start under a name already running is
        // refused, so each needs a fresh machine.
        Reset({});
        CTraceSession session(core::kTorseyIndex);
        ASSERT_TRUE(Done(session.Start(CTraceSession::ParseTraceOptions(c.record))));
        const auto started = Machine().FindSession(session.sessionName);
        ASSERT_TRUE(started);
        EXPECT_EQ(started->bufferSize, 3u);
        EXPECT_EQ(started->logFileMode, 0x84100u);
        EXPECT_EQ(started->enableFlags, c.enableFlags);
        EXPECT_EQ(started->flushTimer, c.flushTimer);
        EXPECT_EQ(started->maximumFileSize, 0u);
        EXPECT_EQ(started->logFileName, "");
        EXPECT_TRUE(Machine().Files().empty());
    }
}

// With file output the mode is 0x4000 plus one bit for each switch: sequential and real-time give
// 0x4000 + 0x1 + 0x100 = 0x4101. An empty name passes the parser unchanged and is replaced by
// C:\HarluneTrace.etl at the start.
TEST_F(TraceSessionTest, FileModesAndSizes) {
    const struct {
        const char* what;
        std::string record;
        std::uint32_t logFileMode;
        std::uint32_t maximumFileSize;
        std::uint32_t flushTimer;
        const char* logFileName;
        std::uint32_t refusal; // the status of a start the system refuses
    } cases[] = {
        {"sequential", RecordWith({{11, "1"}, {12, "20"}}), 0x4001, 20, 0, "C:\\HarluneOrvalundTrace.etl", 0},
        {"circular", RecordWith({{13, "1"}, {14, "30"}}), 0x4002, 30, 0, "C:\\HarluneOrvalundTrace.etl", 0},
        {"new file", RecordWith({{15, "1"}, {16, "40"}}), 0x4008, 40, 0, "C:\\HarluneOrvalundTrace%d.etl", 0},
        {"real-time with flush and kernel flags", RecordWith({{4, "1"}, {8, "1"}, {9, "1"}, {10, "5"}}),
         0x4100, 0, 5, "C:\\HarluneOrvalundTrace.etl", 0},
        {"sequential and real-time", RecordWith({{8, "1"}, {11, "1"}, {12, "20"}}), 0x4101, 20, 0,
         "C:\\HarluneOrvalundTrace.etl", 0},
        // Both modes reach the system, which takes only one file mode at a time.
        {"sequential and new file", RecordWith({{11, "1"}, {12, "20"}, {15, "1"}, {16, "40"}}), 0x4009, 40, 0,
         "C:\\HarluneOrvalundTrace%d.etl", 87},
        {"no log file name", RecordWith({{17, ""}}), 0x4000, 0, 0, "C:\\HarluneTrace.etl", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset({});
        CTraceSession session(core::kOrvalundIndex);
        const bool started = Done(session.Start(CTraceSession::ParseTraceOptions(c.record)));
        // Checked before the refused case leaves the loop: the controller takes over the name, %d
        // included, even when the system turns the start down.
        EXPECT_EQ(session.logFileName, c.logFileName);
        if (c.refusal != 0) {
            EXPECT_FALSE(started);
            EXPECT_EQ(Messages(), std::vector{StatusMessage("Start Trace ...", c.refusal)});
            continue;
        }
        ASSERT_TRUE(started);
        const auto recorded = Machine().FindSession(session.sessionName);
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->logFileMode, c.logFileMode);
        EXPECT_EQ(recorded->maximumFileSize, c.maximumFileSize);
        EXPECT_EQ(recorded->flushTimer, c.flushTimer);
        EXPECT_EQ(recorded->enableFlags, 0u); // kernel flags act with debugger output only
        EXPECT_EQ(recorded->bufferSize, 0u);
        EXPECT_EQ(recorded->logFileName, c.logFileName);
        EXPECT_TRUE(Messages().empty());
    }
}

// The name needs a closing zero within its 1024 bytes, so 1024 characters are one too many. The
// controller itself refuses with status 24, as the StartTrace count of 0 shows.
TEST_F(TraceSessionTest, LogFileNameThatDoesNotFitStartsNothing) {
    Count("StartTrace");
    CTraceSession session(core::kKvelIndex);
    TraceSettings settings;
    settings.logFileName = "C:\\" + std::string(1021, 'a'); // 1024 characters
    EXPECT_FALSE(Done(session.Start(settings)));
    EXPECT_FALSE(session.Running());
    EXPECT_EQ(Seen(0), 0u);
    EXPECT_TRUE(Machine().Sessions().empty());
    EXPECT_EQ(Messages(), std::vector{StatusMessage("Start Trace ...", 24)});

    // One character less fits the block and reaches the system.
    settings.logFileName.pop_back();
    Done(session.Start(settings));
    EXPECT_EQ(Seen(0), 1u);
}

// The block is 120 bytes of properties, then 1024 for the session name and 1024 for the log file
// name: 120 + 1024 = 1144, and 1144 + 1024 = 2168.
TEST(TracePropertiesBlock, NameAreas) {
    auto block = tracing::TracePropertiesBlock::Make();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->Properties().Wnode.BufferSize, 2168u);
    EXPECT_EQ(block->Properties().LoggerNameOffset, 120u);
    EXPECT_EQ(block->Properties().LogFileNameOffset, 1144u);
    EXPECT_FALSE(block->SetLogFileName(std::string(1024, 'x')));
    EXPECT_TRUE(block->SetLogFileName(std::string(1023, 'x')));
    EXPECT_EQ(block->LogFileName(), std::string(1023, 'x'));
    // Without an offset the reader gives an empty text, although the characters are still in the
    // block, as the last check shows.
    block->ClearLogFileOffset();
    EXPECT_EQ(block->LogFileName(), "");
    // This offset is one past the last byte, so there is no text to read and the result must be
    // empty.
    block->Get()->LogFileNameOffset = 2168;
    EXPECT_EQ(block->LogFileName(), "");
    // A text without its zero at the end of the block is cut at the block's end.
    reinterpret_cast<char*>(block->Get())[2167] = 'y';
    block->Get()->LogFileNameOffset = 2160;
    EXPECT_EQ(block->LogFileName(), "xxxxxxxy");
}

// A refused start leaves the controller not running and free to try again. The second try meets a
// session of the same name and ends with 183; Running() stays false, although that session exists.
TEST_F(TraceSessionTest, StartFailuresAreReported) {
    CTraceSession session(core::kOrvalundIndex);
    const TraceSettings settings = CTraceSession::ParseTraceOptions(RecordWith({}));

    Fail("StartTrace", 5);
    EXPECT_FALSE(Done(session.Start(settings)));
    Machine().ClearFaults();
    // A session of the same name started by another tool.
    ASSERT_EQ(Machine().StartSession(session.sessionName), 0u);
    EXPECT_FALSE(Done(session.Start(settings)));

    EXPECT_FALSE(session.Running());
    EXPECT_EQ(Messages(),
              (std::vector{StatusMessage("Start Trace ...", 5), StatusMessage("Start Trace ...", 183)}));
}

// Stop calls EnableTrace only when a provider was enabled before; after a bare start there is
// nothing to disable.
TEST_F(TraceSessionTest, StopRightAfterStartCallsNoEnableTrace) {
    CTraceSession session(core::kOrvalundIndex);
    ASSERT_TRUE(Done(session.Start(CTraceSession::ParseTraceOptions(RecordWith({})))));
    Count("EnableTrace");
    EXPECT_TRUE(Done(session.Stop()));
    EXPECT_EQ(Seen(0), 0u);
    EXPECT_FALSE(session.Running());
    EXPECT_FALSE(Machine().FindSession(session.sessionName));
    EXPECT_TRUE(Messages().empty());
}

// Stop disables the driver's providers and ends the session. Different levels and flags for the
// two providers show that each enable reaches its own GUID.
TEST_F(TraceSessionTest, StopDisablesTheEnabledProviders) {
    for (const core::DriverEntry& driver : core::Drivers()) {
        SCOPED_TRACE(driver.sessionName);
        Reset({});
        CTraceSession session(driver.index);
        ASSERT_TRUE(
            Done(session.Start(CTraceSession::ParseTraceOptions(std::string(driver.defaultTraceOptions)))));
        ASSERT_TRUE(Done(session.EnableProvider(session.firstProviderGuid, 1, 4, 0x10)));
        if (!driver.singleProvider) {
            ASSERT_TRUE(Done(session.EnableProvider(session.secondProviderGuid, 1, 3, 0x20)));
        }
        EXPECT_TRUE(session.ProvidersEnabled());

        std::vector<platform::sim::ProviderInfo> expected = {{driver.firstProviderGuid, 4, 0x10}};
        if (!driver.singleProvider)
            expected.push_back({driver.secondProviderGuid, 3, 0x20});
        EXPECT_EQ(Machine().FindSession(driver.sessionName)->providers, expected);

        // Counting starts after the enables, which use the same call, so only the disables made by
        // Stop are seen.
        Count("EnableTrace");
        EXPECT_TRUE(Done(session.Stop()));
        EXPECT_EQ(Seen(0), driver.singleProvider ? 1u : 2u);
        EXPECT_FALSE(session.ProvidersEnabled());
        EXPECT_FALSE(session.Running());
        EXPECT_FALSE(Machine().FindSession(driver.sessionName));
        EXPECT_TRUE(Messages().empty());
    }
}

// The wanted state already holds, so status 4212 is no error. The second half forces it for a
// provider the controller has marked as enabled, and ProvidersEnabled() must still go back to
// false.
TEST_F(TraceSessionTest, DisablingADisabledProviderCountsAsSuccess) {
    CTraceSession session(core::kTorseyIndex);
    ASSERT_TRUE(Done(session.Start(CTraceSession::ParseTraceOptions(RecordWith({})))));
    // Never enabled: the system answers 4212.
    EXPECT_TRUE(Done(session.EnableProvider(session.secondProviderGuid, 0, 5, 0)));
    EXPECT_FALSE(session.ProvidersEnabled());

    ASSERT_TRUE(Done(session.EnableProvider(session.firstProviderGuid, 1, 5, 0x80)));
    Fail("EnableTrace", 4212);
    EXPECT_TRUE(Done(session.EnableProvider(session.firstProviderGuid, 0, 5, 0)));
    EXPECT_FALSE(session.ProvidersEnabled());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TraceSessionTest, EnableAndStopFailuresAreReported) {
    CTraceSession session(core::kOrvalundIndex);
    ASSERT_TRUE(Done(session.Start(CTraceSession::ParseTraceOptions(RecordWith({})))));

    // The query before the stop passes, the stop itself fails.
    Fail("ControlTrace", 5, "", 1);
    EXPECT_FALSE(Done(session.Stop()));
    // A failed stop leaves both the controller's state and the session as they were, so it can be
    // tried again.
    EXPECT_TRUE(session.Running());
    EXPECT_TRUE(Machine().FindSession(session.sessionName));
    Machine().ClearFaults();

    ASSERT_TRUE(Done(session.EnableProvider(session.firstProviderGuid, 1, 5, 0x1)));
    Fail("EnableTrace", 4200);
    EXPECT_FALSE(Done(session.EnableProvider(session.secondProviderGuid, 1, 5, 0x1)));
    // The first provider is still on. Losing this mark because the second failed would make a
    // later Stop skip the disables.
    EXPECT_TRUE(session.ProvidersEnabled());

    EXPECT_EQ(Messages(),
              (std::vector{StatusMessage("Stop Trace ...", 5), StatusMessage("Enable Trace ...", 4200)}));
}

// Only the first provider was enabled, yet two messages come: Stop then disables both of
// Orvalund's providers, and each call meets the fault. The session is ended all the same.
TEST_F(TraceSessionTest, FailedDisablesDoNotKeepTheSessionRunning) {
    CTraceSession session(core::kOrvalundIndex);
    ASSERT_TRUE(Done(session.Start(CTraceSession::ParseTraceOptions(RecordWith({})))));
    ASSERT_TRUE(Done(session.EnableProvider(session.firstProviderGuid, 1, 5, 0x1)));
    Fail("EnableTrace", 1);
    EXPECT_TRUE(Done(session.Stop()));
    EXPECT_FALSE(session.Running());
    EXPECT_FALSE(Machine().FindSession(session.sessionName));
    EXPECT_EQ(Messages(),
              (std::vector{StatusMessage("Enable Trace ...", 1), StatusMessage("Enable Trace ...", 1)}));
}

// The controller keeps its own running state and does not follow a stop made outside. Its calls
// fail with 4201 for the missing session.
TEST_F(TraceSessionTest, SessionStoppedElsewhereIsNotRunning) {
    CTraceSession session(core::kKvelIndex);
    ASSERT_TRUE(Done(session.Start(CTraceSession::ParseTraceOptions(RecordWith({})))));
    ASSERT_EQ(Machine().StopSession(session.sessionName), 0u);

    EXPECT_FALSE(Done(session.EnableProvider(session.firstProviderGuid, 1, 5, 0x1)));
    EXPECT_FALSE(Done(session.Stop()));
    EXPECT_TRUE(session.Running()); // only the controller's own start and stop change it
    EXPECT_EQ(Messages(),
              (std::vector{StatusMessage("Enable Trace ...", 4201), StatusMessage("Stop Trace ...", 4201)}));
}

// A controller made while a session of its driver's name exists takes it over, log file included.
// No provider is marked as enabled, so Stop makes no EnableTrace call.
TEST_F(TraceSessionTest, SessionStartedElsewhereIsFoundAndStoppedWithoutDisables) {
    ASSERT_EQ(Machine().StartSession("HBC_Torsey_Trace_Session", "C:\\Other.etl"), 0u);
    CTraceSession session(core::kTorseyIndex);
    EXPECT_TRUE(session.Running());
    EXPECT_FALSE(session.ProvidersEnabled());
    EXPECT_EQ(session.logFileName, "C:\\Other.etl");
    ASSERT_TRUE(session.Properties());
    EXPECT_EQ(session.Properties()->LogFileName(), "C:\\Other.etl");

    Count("EnableTrace");
    EXPECT_TRUE(Done(session.Stop()));
    EXPECT_EQ(Seen(0), 0u);
    EXPECT_FALSE(session.Running());
    EXPECT_TRUE(Machine().Sessions().empty());
}

// What a caller is told besides the messages: which call failed with which status, and whether anything
// had to change.
TEST_F(TraceSessionTest, OutcomesNameTheFailedCallAndWhetherAnythingChanged) {
    using Kind = tracing::Outcome::Kind;
    using Calls = std::vector<tracing::FailedCall>;
    CTraceSession session(core::kOrvalundIndex);
    const TraceSettings settings = CTraceSession::ParseTraceOptions(RecordWith({}));

    Fail("StartTrace", 1450);
    const tracing::Outcome refusedStart = session.Start(settings);
    EXPECT_EQ(refusedStart.kind(), Kind::Failed);
    EXPECT_EQ(refusedStart.Failures(), (Calls{{"StartTrace", 1450}}));
    EXPECT_EQ(refusedStart.Messages(), std::vector{tracing::Outcome::StatusMessage("Start Trace ...", 1450)});
    Machine().ClearFaults();

    const tracing::Outcome started = session.Start(settings);
    EXPECT_EQ(started.kind(), Kind::Done);
    EXPECT_TRUE(started.Ok() && started.Changed() && started.Messages().empty());

    // A provider that was never enabled has nothing to disable.
    const tracing::Outcome disabled = session.EnableProvider(session.secondProviderGuid, 0, 5, 0);
    // The call had no effect on the machine because the provider was already off. That is kept
    // apart from Done: Ok() is true, Changed() is false.
    EXPECT_EQ(disabled.kind(), Kind::NothingToDo);
    EXPECT_TRUE(disabled.Ok());
    EXPECT_FALSE(disabled.Changed());

    // Disables that fail on the way do not keep the session from stopping, but the outcome is not clean.
    ASSERT_TRUE(session.EnableProvider(session.firstProviderGuid, 1, 5, 0x1).Ok());
    Fail("EnableTrace", 5);
    const tracing::Outcome stopped = session.Stop();
    // The kind tells that the session was stopped, Ok() whether the calls on the way worked. Two
    // failures are listed because one enable is enough for Stop to disable both providers.
    EXPECT_EQ(stopped.kind(), Kind::Done);
    EXPECT_FALSE(stopped.Ok());
    EXPECT_EQ(stopped.Failures(), (Calls{{"EnableTrace", 5}, {"EnableTrace", 5}}));
    EXPECT_EQ(stopped.Messages().size(), 2u);

    // The session is gone: the query finds nothing, and that is what the user is told.
    const tracing::Outcome again = session.Stop();
    // The EnableTrace fault is still set, yet ControlTrace is the only call listed, because the
    // failed query ends the attempt.
    EXPECT_EQ(again.kind(), Kind::Failed);
    EXPECT_EQ(again.Failures(), (Calls{{"ControlTrace", 4201}}));
    EXPECT_TRUE(Messages().empty()); // nothing is shown by the controller itself
}

} // namespace
