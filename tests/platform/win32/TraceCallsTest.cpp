// What the Win32 backend hands the trace controller functions when the program's trace session controller
// drives it: the properties block byte for byte (sizes, offsets, names, mode, flags), and what Windows fills
// in coming back to the program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/DriverCatalogue.h"
#include "tests/fake_toolkit/FakeToolkit.h"
#include "tests/platform/win32/TraceCapture.h"
#include "tracing/TracePropertiesBlock.h"
#include "tracing/TraceSession.h"

namespace {

using capture::Calls;

// ERROR_WMI_INSTANCE_NOT_FOUND: as the answer to a query it means that no session of that name is
// running.
constexpr std::uint32_t kInstanceNotFound = 4201;
constexpr std::uint32_t kQuery = 0, kStop = 1;
// These are the values Windows defines, written as numbers so that a wrong constant on the
// program's side would show.
constexpr std::uint32_t kGlobalSequence = 0x4000, kCircular = 0x2;

const core::DriverEntry& Kvel() {
    return core::DriverByIndex(core::kKvelIndex);
}

// The sizes are compared first, so the loop stays inside both vectors. A failed ASSERT leaves only
// this function; the calling test goes on.
void ExpectSameBytes(const std::vector<unsigned char>& actual, const std::vector<unsigned char>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(actual[i], expected[i]) << "byte " << i;
}

// The trace functions are replaced by recorders: CTraceSession calls the Win32 backend, and what
// arrives at Windows' side is appended to Calls(), while SetQueryAnswer decides what a query
// returns. The tests drive a session and then compare the recorded calls by position.
class TraceCallsTest : public ::testing::Test {
protected:
    // The recorded calls, the query answer and the toolkit are shared by all tests, so each starts
    // from a known state. The default answer is that no session is running.
    void SetUp() override {
        Calls().clear();
        capture::SetQueryAnswer(kInstanceNotFound);
        fake::Toolkit().Reset();
    }
};

TEST_F(TraceCallsTest, QueryAndStartHandTheWholeBlockWithTheSessionsSettings) {
    tracing::CTraceSession session(core::kKvelIndex);
    ASSERT_EQ(Calls().size(), 1u); // the constructor's query
    EXPECT_EQ(Calls()[0].function, "ControlTraceA");
    EXPECT_EQ(Calls()[0].name, Kvel().sessionName);
    EXPECT_EQ(Calls()[0].handle, 0u);
    EXPECT_EQ(Calls()[0].code, kQuery);
    // Nothing has been set yet, so the query carries mode 0, maximum size 0 and an empty log file
    // name.
    ExpectSameBytes(Calls()[0].block, capture::NativeBlock(Kvel().firstProviderGuid, 3, 0, 0, ""));
    EXPECT_FALSE(session.Running());

    tracing::TraceSettings settings;
    settings.logFileName = "C:\\HarluneKvelTrace.etl";
    settings.logFileMode = kGlobalSequence | kCircular;
    settings.maxFileSize = 25;
    ASSERT_TRUE(session.Start(settings).Ok());
    // Start adds exactly one call and does not query again.
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].function, "StartTraceA");
    EXPECT_EQ(Calls()[1].name, Kvel().sessionName);
    ExpectSameBytes(Calls()[1].block,
                    capture::NativeBlock(Kvel().firstProviderGuid, 0, kGlobalSequence | kCircular, 25,
                                         settings.logFileName));
    EXPECT_EQ(session.sessionHandle, capture::kStartedHandle);
    EXPECT_TRUE(session.Running());
    EXPECT_TRUE(fake::Toolkit().messages.empty());
}

TEST_F(TraceCallsTest, WhatWindowsFillsInComesBackToTheProgramsBlock) {
    // This must come before the session is constructed, because the constructor already sends the
    // query.
    capture::SetQueryAnswer(0);
    tracing::CTraceSession session(core::kKvelIndex);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_TRUE(session.Running());
    EXPECT_EQ(session.sessionHandle, capture::kStartedHandle);
    EXPECT_EQ(session.logFileName, capture::kQueriedLogFile);
    ASSERT_NE(session.Properties(), nullptr);
    const platform::EventTraceProperties& back = session.Properties()->Properties();
    EXPECT_EQ(back.LoggerThreadId, capture::kQueriedThread);
    // The offsets must survive the way back. Each name has 1024 bytes: 120 + 1024 = 1144 for the
    // log file name, and 1144 + 1024 = 2168 for the whole block.
    EXPECT_EQ(back.LoggerNameOffset, 120u);
    EXPECT_EQ(back.LogFileNameOffset, 1144u);
    EXPECT_EQ(back.Wnode.BufferSize, 2168u);
    EXPECT_EQ(back.Wnode.ClientContext, 3u);
}

TEST_F(TraceCallsTest, EnableAndStopNameTheProviderAndTheSession) {
    capture::SetQueryAnswer(0);
    tracing::CTraceSession session(core::kKvelIndex);
    // The level, 4, comes before the flags, 0x10, the reverse of EnableTrace's own order; the
    // checks on the recorded call below would notice a mix-up.
    ASSERT_TRUE(session.EnableProvider(Kvel().firstProviderGuid, 1, 4, 0x10).Ok());
    ASSERT_TRUE(session.Stop().Ok());

    // The number after each name is the control code for ControlTraceA and the enable switch for
    // EnableTrace. The first entry is the constructor's query, the next two belong to
    // EnableProvider and the last four to Stop. The ASSERT on this list also secures the positions
    // 2 and 5 used below.
    std::vector<std::string> order;
    for (const capture::Call& call : Calls())
        order.push_back(call.function + " " + std::to_string(call.code));
    // each step queries first; the Kvel session has one provider to disable
    ASSERT_EQ(order, (std::vector<std::string>{"ControlTraceA 0", "ControlTraceA 0", "EnableTrace 1",
                                               "ControlTraceA 0", "ControlTraceA 0", "EnableTrace 0",
                                               "ControlTraceA 1"}));
    const capture::Call& enable = Calls()[2];
    EXPECT_EQ(enable.handle, capture::kStartedHandle);
    EXPECT_EQ(enable.flags, 0x10u);
    EXPECT_EQ(enable.level, 4u);
    EXPECT_EQ(enable.guid, Kvel().firstProviderGuid);
    const capture::Call& disable = Calls()[5];
    EXPECT_EQ(disable.code, 0u);
    EXPECT_EQ(disable.flags, 0u);
    // Disabling does not repeat the values of the enable call: it passes level 5 and no flags.
    EXPECT_EQ(disable.level, 5u);
    const capture::Call& stop = Calls().back();
    EXPECT_EQ(stop.code, kStop);
    EXPECT_EQ(stop.name, Kvel().sessionName);
    // The session is stopped by its name, with no handle, although the query had supplied one.
    EXPECT_EQ(stop.handle, 0u);
    ASSERT_EQ(stop.block.size(), 2168u);
    // The block passed to the stop call still holds the log file name that the query filled in.
    // The size check before it keeps offset 1144 inside the block.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stop.block.data()) + 1144), capture::kQueriedLogFile);
}

} // namespace
