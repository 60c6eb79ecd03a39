// Trace sessions on the simulated machine give Windows' own results.

#include <fstream>
#include <iterator>

#include "tests/platform/SimFixture.h"

namespace {

using namespace platform;
using simtest::QueryBlock;
using simtest::Start;
using simtest::Stop;
using simtest::TraceBlock;

// GuidFromString gives an optional value; the dereference relies on the text being a well-formed
// identifier.
const core::Guid kKvel = *core::GuidFromString("E780CD10-DAAE-4CA0-A080-65371D9A8B4C");
const core::Guid kOrvalund = *core::GuidFromString("8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64");

class SimTraceTest : public simtest::SimMachineTest {};

TEST_F(SimTraceTest, StartResults) {
    // The first case starts the session that the others meet, so it has to stay first: its name
    // and its log file are what two of the later cases collide with.
    const struct {
        const char* what;
        const char* logFile;
        std::uint32_t mode;
        std::uint32_t maxSize;
        Status expected;
    } cases[] = {
        {"sequential file", "C:\\a.etl", 0x4000 | kEventTraceFileModeSequential, 0, 0},
        {"name taken by the running session", "C:\\other.etl", 0x4000, 0, kErrorAlreadyExists},
        {"new-file without %d", "C:\\n.etl", 0x4000 | kEventTraceFileModeNewFile, 10, kErrorInvalidParameter},
        {"new-file without a size", "C:\\n%d.etl", 0x4000 | kEventTraceFileModeNewFile, 0,
         kErrorInvalidParameter},
        {"circular without a size", "C:\\c.etl", 0x4000 | kEventTraceFileModeCircular, 0,
         kErrorInvalidParameter},
        {"sequential and circular", "C:\\c.etl", kEventTraceFileModeSequential | kEventTraceFileModeCircular,
         5, kErrorInvalidParameter},
        {"another session's log file", "c:\\A.ETL", 0x4000, 0, kErrorBadPathname},
        {"log file in a missing folder", "C:\\NoSuchDir\\x.etl", 0x4000, 0, kErrorPathNotFound},
        {"log file leaving the machine", "C:\\..\\x.etl", 0x4000, 0, kErrorPathNotFound},
    };
    ASSERT_EQ(Start("S", "C:\\a.etl", cases[0].mode), 0u);
    for (std::size_t i = 1; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Case 1 uses "s" to collide with the running "S", which shows that names are compared
        // without regard to case. The others get unused names, T2 to T8, so that the name cannot
        // be the reason for their refusal.
        const std::string name = i == 1 ? "s" : "T" + std::to_string(i);
        EXPECT_EQ(Start(name, c.logFile, c.mode, c.maxSize), c.expected) << c.what;
    }
    // only the first session exists, and only its log file
    ASSERT_EQ(M().Sessions().size(), 1u);
    EXPECT_EQ(M().Files(), std::vector<std::string>{"C:\\a.etl"});
}

TEST_F(SimTraceTest, StartRecordsThePropertiesAndCreatesTheLogFile) {
    // The new-file mode needs both the %d in the name and a size, here 20. The session keeps the
    // name with %d as given, while the file on the drive gets a number in its place.
    TraceBlock block("C:\\Logs%d.etl", 0x4000 | kEventTraceFileModeNewFile, 20);
    block.Props()->FlushTimer = 7;
    block.Props()->BufferSize = 3;
    block.Props()->EnableFlags = 0x10001;
    TraceHandle handle = 0;
    ASSERT_EQ(StartTrace(&handle, "HBC_QM_Kvel_Trace_Session", block.Props()), 0u);
    EXPECT_NE(handle, 0u);
    // StartTrace also writes into the caller's block: the handle goes into the header and the
    // session's name to the logger name offset.
    EXPECT_EQ(block.Props()->Wnode.HistoricalContext, handle);
    EXPECT_EQ(block.TextAt(kLoggerNameOffset), "HBC_QM_Kvel_Trace_Session");

    const auto session = M().FindSession("HBC_QM_Kvel_Trace_Session");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->handle, handle);
    EXPECT_EQ(session->logFileName, "C:\\Logs%d.etl");
    // 0x4000 together with the new-file bit 0x8 gives 0x4008; the mode is recorded as it was
    // passed.
    EXPECT_EQ(session->logFileMode, 0x4008u);
    EXPECT_EQ(session->maximumFileSize, 20u);
    EXPECT_EQ(session->flushTimer, 7u);
    EXPECT_EQ(session->bufferSize, 3u);
    EXPECT_EQ(session->enableFlags, 0x10001u);
    EXPECT_TRUE(session->providers.empty());
    EXPECT_EQ(M().Files(), std::vector<std::string>{"C:\\Logs1.etl"}); // the first of the sequence
}

TEST_F(SimTraceTest, StartOverwritesAnOldLogFile) {
    // The old file is written straight to the host's side of the drive, so it exists before any
    // session knows of it.
    const auto host = *M().HostPath("C:\\old.etl");
    std::ofstream(host) << "old events";
    ASSERT_EQ(Start("S", "C:\\old.etl"), 0u);
    std::ifstream in(host, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes.starts_with("BQTRACE")) << bytes; // a log file's header alone
    EXPECT_EQ(bytes.find("old events"), std::string::npos);
}

TEST_F(SimTraceTest, BlockSizeAndOffsetsAreChecked) {
    TraceBlock small("C:\\a.etl");
    small.Props()->Wnode.BufferSize = 100; // less than the structure
    TraceHandle handle = 0;
    EXPECT_EQ(StartTrace(&handle, "S", small.Props()), kErrorBadLength);

    TraceBlock noRoomForName("C:\\a.etl");
    // Leaves three bytes for the name, while "Session" needs eight with its closing zero.
    noRoomForName.Props()->Wnode.BufferSize = kLoggerNameOffset + 3; // "Session" does not fit
    // With no log file name in the block, the session's name is the only thing left that can be
    // too long.
    noRoomForName.Props()->LogFileNameOffset = 0;
    EXPECT_EQ(StartTrace(&handle, "Session", noRoomForName.Props()), kErrorBadLength);

    TraceBlock unterminated("C:\\a.etl");
    // Fills the name's area up to the end of the block without a closing zero. The call must look
    // for the end inside the block only and refuse the name when there is none.
    std::memset(unterminated.bytes + kLogFileNameOffset, 'x', kTraceBlockSize - kLogFileNameOffset);
    EXPECT_EQ(StartTrace(&handle, "S", unterminated.Props()), kErrorInvalidParameter);
    EXPECT_TRUE(M().Sessions().empty());
}

TEST_F(SimTraceTest, QueryFillsTheCallersBlock) {
    TraceBlock started("C:\\HarluneKvelTrace.etl", 0x4000 | kEventTraceFileModeCircular, 64);
    started.Props()->FlushTimer = 5;
    TraceHandle handle = 0;
    ASSERT_EQ(StartTrace(&handle, "HBC_QM_Kvel_Trace_Session", started.Props()), 0u);

    TraceBlock query = QueryBlock();
    // The session is found by a name in lower case, but the block must receive the name as it was
    // written at the start.
    ASSERT_EQ(ControlTrace(0, "hbc_qm_kvel_trace_session", query.Props(), kEventTraceControlQuery), 0u);
    const EventTraceProperties* p = query.Props();
    EXPECT_EQ(p->Wnode.HistoricalContext, handle);
    // 0x4000 together with the circular bit 0x2 gives 0x4002.
    EXPECT_EQ(p->LogFileMode, 0x4002u);
    EXPECT_EQ(p->MaximumFileSize, 64u);
    EXPECT_EQ(p->FlushTimer, 5u);
    EXPECT_EQ(query.TextAt(kLoggerNameOffset), "HBC_QM_Kvel_Trace_Session");
    EXPECT_EQ(query.TextAt(kLogFileNameOffset), "C:\\HarluneKvelTrace.etl");

    // a real-time session reports an empty log file name
    ASSERT_EQ(M().StartSession("RealTime"), 0u);
    TraceBlock realTime = QueryBlock();
    // Old text in the name's area shows that the query really writes an empty name there and does
    // not just leave the area alone.
    std::memset(realTime.bytes + kLogFileNameOffset, 'x', 8);
    ASSERT_EQ(ControlTrace(0, "RealTime", realTime.Props(), kEventTraceControlQuery), 0u);
    EXPECT_EQ(realTime.TextAt(kLogFileNameOffset), "");
}

TEST_F(SimTraceTest, QueryNeverWritesPastTheBlocksSize) {
    ASSERT_EQ(Start("S", "C:\\HarluneKvelTrace.etl"), 0u);
    TraceBlock query = QueryBlock();
    // Marks each byte from the log file name's area to the end of the block, so that a single byte
    // written there is noticed.
    std::memset(query.bytes + kLogFileNameOffset, 0xAB, kTraceBlockSize - kLogFileNameOffset);
    // The stated size ends exactly where the log file name would begin. The query must then leave
    // that name out and still succeed.
    query.Props()->Wnode.BufferSize = kLogFileNameOffset; // the log file name area lies outside
    ASSERT_EQ(ControlTrace(0, "S", query.Props(), kEventTraceControlQuery), 0u);
    EXPECT_EQ(query.TextAt(kLoggerNameOffset), "S");
    for (std::uint32_t i = kLogFileNameOffset; i < kTraceBlockSize; ++i)
        ASSERT_EQ(query.bytes[i], 0xAB) << i;

    // Now the area begins inside the block but has five bytes, while the name needs 24 with its
    // closing zero. The result is an error, and not even the part that would fit may be written.
    query.Props()->Wnode.BufferSize = kLogFileNameOffset + 5; // inside, but the name does not fit
    EXPECT_EQ(ControlTrace(0, "S", query.Props(), kEventTraceControlQuery), kErrorMoreData);
    for (std::uint32_t i = kLogFileNameOffset; i < kTraceBlockSize; ++i)
        ASSERT_EQ(query.bytes[i], 0xAB) << i;
}

TEST_F(SimTraceTest, QueryAndStopOfAMissingSession) {
    TraceBlock query = QueryBlock();
    EXPECT_EQ(ControlTrace(0, "Nobody", query.Props(), kEventTraceControlQuery), kErrorWmiInstanceNotFound);
    EXPECT_EQ(Stop("Nobody"), kErrorWmiInstanceNotFound);
    ASSERT_EQ(Start("S"), 0u);
    EXPECT_EQ(Stop("S"), 0u);
    EXPECT_EQ(Stop("S"), kErrorWmiInstanceNotFound);
    EXPECT_TRUE(M().Sessions().empty());
}

// Windows stops the session even when the block is too small for its names, and says so with 234; a query
// with that block changes nothing.
TEST_F(SimTraceTest, AStopWithATooSmallBlockStopsTheSession) {
    ASSERT_EQ(Start("S", "C:\\HarluneKvelTrace.etl"), 0u);
    TraceBlock small = QueryBlock();
    small.Props()->Wnode.BufferSize = kLogFileNameOffset + 5; // the log file name does not fit
    // The query comes first with the same block: it gives the same error as the stop below, but
    // the session must still be there afterwards.
    EXPECT_EQ(ControlTrace(0, "S", small.Props(), kEventTraceControlQuery), kErrorMoreData);
    ASSERT_TRUE(M().FindSession("S"));
    EXPECT_EQ(ControlTrace(0, "S", small.Props(), kEventTraceControlStop), kErrorMoreData);
    EXPECT_FALSE(M().FindSession("S"));
    EXPECT_EQ(Stop("S"), kErrorWmiInstanceNotFound);
    EXPECT_EQ(Start("S", "C:\\HarluneKvelTrace.etl"), 0u); // its name and its log file are free again
}

TEST_F(SimTraceTest, EnableUpdateAndDisableProviders) {
    TraceHandle handle = 0;
    ASSERT_EQ(Start("S", "C:\\a.etl", 0x4000, 0, &handle), 0u);
    // EnableTrace takes the flags before the level, while ProviderInfo holds the level before the
    // flags: 0x30 and 2 in the update become {kKvel, 2, 0x30}.
    EXPECT_EQ(EnableTrace(1, 0x10, 5, kKvel, handle), 0u);
    EXPECT_EQ(EnableTrace(1, 0x3, 4, kOrvalund, handle), 0u);
    EXPECT_EQ(EnableTrace(1, 0x30, 2, kKvel, handle), 0u); // an update keeps one entry
    auto session = M().FindSession("S");
    ASSERT_TRUE(session);
    // The update replaces both numbers and does not join them with the earlier 0x10 and 5. The
    // entry also keeps its place before the provider enabled after it.
    EXPECT_EQ(session->providers, (std::vector<sim::ProviderInfo>{{kKvel, 2, 0x30}, {kOrvalund, 4, 0x3}}));

    EXPECT_EQ(EnableTrace(0, 0, 5, kKvel, handle), 0u);
    // The first disable removed the entry, so a second one has nothing to turn off and says so.
    EXPECT_EQ(EnableTrace(0, 0, 5, kKvel, handle), kErrorWmiAlreadyDisabled);
    EXPECT_EQ(M().FindSession("S")->providers, (std::vector<sim::ProviderInfo>{{kOrvalund, 4, 0x3}}));

    // Handle 0 is refused as a bad parameter, while a number that belongs to no running session is
    // refused as a bad handle.
    EXPECT_EQ(EnableTrace(1, 1, 5, kKvel, 0), kErrorInvalidParameter);
    EXPECT_EQ(EnableTrace(1, 1, 5, kKvel, handle + 100), kErrorInvalidHandle);
    ASSERT_EQ(Stop("S"), 0u);
    EXPECT_EQ(EnableTrace(1, 1, 5, kKvel, handle), kErrorInvalidHandle); // handles are not reused
}

TEST_F(SimTraceTest, LimitsOfSessionsAndATakenProvider) {
    std::vector<TraceHandle> handles;
    // Fills the machine with 64 sessions, S0 to S63. Each has its own name and file, so that
    // nothing but the limit can refuse the next one.
    for (int i = 0; i < 64; ++i) {
        TraceHandle handle = 0;
        ASSERT_EQ(Start("S" + std::to_string(i), "C:\\s" + std::to_string(i) + ".etl", 0x4000, 0, &handle),
                  0u)
            << i;
        handles.push_back(handle);
    }
    EXPECT_EQ(Start("S64", "C:\\s64.etl"), kErrorNoSystemResources);
    // The limit holds as well for a session started through the machine itself and not through
    // StartTrace.
    EXPECT_EQ(M().StartSession("Outside"), kErrorNoSystemResources);

    // a classic provider is held by one session: each enable takes it from the one before
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(EnableTrace(1, 1, 5, kKvel, handles[i]), 0u) << i;
    // Sessions 0 to 7 each lost the provider to the next one, so a disable finds nothing there.
    // Only session 8, the last to enable it, still has the entry.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(EnableTrace(0, 0, 5, kKvel, handles[i]), kErrorWmiAlreadyDisabled) << i;
    EXPECT_EQ(M().FindSession("S8")->providers, (std::vector<sim::ProviderInfo>{{kKvel, 5, 1}}));
    // Taking a provider from another session does not limit a session to one: session 8 gets a
    // second provider beside the first.
    EXPECT_EQ(EnableTrace(1, 1, 5, kOrvalund, handles[8]), 0u);
}

TEST_F(SimTraceTest, BootStartsTheGlobalLoggerFromTheRegistry) {
    const std::string key = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";
    // This session runs before the boot and must be gone after it, as one session alone is
    // expected then.
    ASSERT_EQ(Start("Before"), 0u);
    M().SetValue(key, "Start", sim::RegDword(1));
    M().SetValue(key, "FileName", sim::RegString("C:\\HarluneGlobalTrace.etl"));
    M().SetValue(key, "FlushTimer", sim::RegDword(3));
    M().SetValue(key, "EnableKernelFlags", sim::RegDword(0x101));
    // Providers are subkeys named by their identifier, with their flags and level as values. The
    // second one below is written in braces and has no level, which gives level 0; the subkey
    // whose name is no identifier is passed over.
    M().SetValue(key + "\\" + core::GuidToString(kKvel), "Flags", sim::RegDword(0x30));
    M().SetValue(key + "\\" + core::GuidToString(kKvel), "Level", sim::RegDword(4));
    M().SetValue(key + "\\{" + core::GuidToString(kOrvalund) + "}", "Flags", sim::RegDword(7));
    M().SetValue(key + "\\NotAGuid", "Flags", sim::RegDword(1));
    ASSERT_EQ(M().Boot(), 0u);

    const auto sessions = M().Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    const auto& gl = sessions[0];
    EXPECT_EQ(gl.name, "GlobalLogger");
    // The global logger has handle 1, which lets a caller reach it without its name, as the stop
    // below does.
    EXPECT_EQ(gl.handle, 1u);
    EXPECT_EQ(gl.logFileName, "C:\\HarluneGlobalTrace.etl");
    EXPECT_EQ(gl.flushTimer, 3u);
    EXPECT_EQ(gl.enableFlags, 0x101u);
    EXPECT_EQ(gl.providers, (std::vector<sim::ProviderInfo>{{kKvel, 4, 0x30}, {kOrvalund, 0, 7}}));

    // the program stops it by handle 1 without a name
    TraceBlock block = QueryBlock();
    EXPECT_EQ(ControlTrace(1, nullptr, block.Props(), kEventTraceControlStop), 0u);
    EXPECT_TRUE(M().Sessions().empty());
    EXPECT_EQ(ControlTrace(1, nullptr, block.Props(), kEventTraceControlStop), kErrorWmiInstanceNotFound);

    // With Start at 0 the other values under the key are still there, but the boot must not start
    // the logger. It ends the running session all the same, so none is left.
    M().SetValue(key, "Start", sim::RegDword(0));
    ASSERT_EQ(Start("Again"), 0u);
    ASSERT_EQ(M().Boot(), 0u);
    EXPECT_TRUE(M().Sessions().empty());
}

} // namespace
