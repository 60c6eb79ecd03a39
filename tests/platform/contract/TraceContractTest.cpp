// The trace controller calls' rules as Windows documents them, on the simulated machine. (On Wine the trace
// calls are stubs, so the Windows test build leaves this file out.)
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "tests/platform/contract/Backend.h"

namespace {

using namespace core;
using namespace platform;

// A provider that nothing on any machine registers.
constexpr Guid kUnregistered = {0x5B0C7C3E, 0x2A4F, 0x4E11, {0x9D, 0x31, 0x6A, 0x0E, 0x54, 0x7B, 0x22, 0x90}};
// The Kvel driver's provider: its driver is loaded on the machine the suite runs on.
constexpr Guid kRegistered = {0xE780CD10, 0xDAAE, 0x4CA0, {0xA0, 0x80, 0x65, 0x37, 0x1D, 0x9A, 0x8B, 0x4C}};

// A properties block as the trace calls take it: the structure at the front and, in the same
// memory, the session name and log file name at fixed offsets. The defaults describe a real-time
// session without a log file.
struct Block {
    // The structure is laid over these bytes, so they need its alignment of 8. The zeros leave
    // unset fields at 0 and both names empty.
    alignas(8) unsigned char bytes[kTraceBlockSize] = {};
    explicit Block(const std::string& logFile = "", std::uint32_t mode = kEventTraceFileModeSequential,
                   std::uint32_t maxSize = 0) {
        EventTraceProperties* p = Props();
        p->Wnode.BufferSize = kTraceBlockSize;
        p->Wnode.Flags = kWnodeFlagTracedGuid;
        p->LoggerNameOffset = kLoggerNameOffset;
        p->LogFileNameOffset = kLogFileNameOffset;
        // Without a log file the mode argument is ignored and the session is a real-time one.
        p->LogFileMode = logFile.empty() ? kEventTraceRealTimeMode : mode;
        p->MaximumFileSize = maxSize;
        // The terminating zero is copied too. The name must fit between its offset and the end of
        // the block.
        std::memcpy(bytes + kLogFileNameOffset, logFile.c_str(), logFile.size() + 1);
    }
    // The pointer leads into this block's own bytes and is valid only as long as the block lives.
    EventTraceProperties* Props() { return reinterpret_cast<EventTraceProperties*>(bytes); }
};

class TraceContractTest : public contract::ContractTest {
protected:
    // Both sessions are stopped by name, running or not, so the status is ignored. This comes
    // before the base class cleans up, since a session may have its log file in the scratch
    // folder. A test that uses another session name must add it here.
    void TearDown() override {
        for (const char* name : {"Brisquel Contract A", "Brisquel Contract B"}) {
            Block block;
            ControlTrace(0, name, block.Props(), kEventTraceControlStop);
        }
        contract::ContractTest::TearDown();
    }
    // With a log file the session is sequential and has no maximum size. A failed start is
    // recorded and the handle is still returned.
    TraceHandle StartSession(const char* name, const std::string& logFile = "") {
        Block block(logFile);
        TraceHandle handle = 0;
        EXPECT_EQ(StartTrace(&handle, name, block.Props()), 0u) << name;
        return handle;
    }
};

TEST_F(TraceContractTest, ALaterSessionTakesAClassicProvider) {
    const TraceHandle a = StartSession("Brisquel Contract A");
    const TraceHandle b = StartSession("Brisquel Contract B");
    ASSERT_EQ(EnableTrace(1, 0x3, 4, kRegistered, a), 0u);
    // Session b takes the provider without an error on either side; a learns of it only when it
    // tries to disable the provider.
    ASSERT_EQ(EnableTrace(1, 0x3, 4, kRegistered, b), 0u);
    EXPECT_EQ(EnableTrace(0, 0, 0, kRegistered, a), kErrorWmiAlreadyDisabled); // the first lost it
    EXPECT_EQ(EnableTrace(0, 0, 0, kRegistered, b), 0u);
}

TEST_F(TraceContractTest, AnUnregisteredProviderTakesItsFirstEnableAndRefusesAChange) {
    const TraceHandle a = StartSession("Brisquel Contract A");
    ASSERT_EQ(EnableTrace(1, 0x3, 4, kUnregistered, a), 0u);
    EXPECT_EQ(EnableTrace(1, 0x3, 4, kUnregistered, a), 0u);
    // Only the flags differ here, 0x7 instead of 0x3, and only the level in the next call. Either
    // is refused, while the identical repeat above was accepted.
    EXPECT_EQ(EnableTrace(1, 0x7, 4, kUnregistered, a), 1u); // ERROR_INVALID_FUNCTION
    EXPECT_EQ(EnableTrace(1, 0x3, 5, kUnregistered, a), 1u);
    EXPECT_EQ(EnableTrace(0, 0, 0, kUnregistered, a), 0u);
    // a registered provider may change
    ASSERT_EQ(EnableTrace(1, 0x3, 4, kRegistered, a), 0u);
    EXPECT_EQ(EnableTrace(1, 0x7, 5, kRegistered, a), 0u);
}

TEST_F(TraceContractTest, AQueryFillsTheBufferNumbersAndStatistics) {
    StartSession("Brisquel Contract A", contract::ScratchFolder() + "a.etl");
    // This block names no log file, so the path found in it at the end must have come from the
    // query.
    Block block;
    ASSERT_EQ(ControlTrace(0, "Brisquel Contract A", block.Props(), kEventTraceControlQuery), 0u);
    const EventTraceProperties& p = *block.Props();
    // The session was started with zeros in these fields, so the numbers are the controller's own
    // choice and only their bounds and order are checked.
    EXPECT_GE(p.BufferSize, 4u);
    EXPECT_GE(p.MinimumBuffers, 2u);
    EXPECT_GE(p.MaximumBuffers, p.MinimumBuffers);
    EXPECT_GE(p.NumberOfBuffers, p.MinimumBuffers);
    EXPECT_LE(p.FreeBuffers, p.NumberOfBuffers);
    EXPECT_EQ(p.EventsLost, 0u);
    EXPECT_EQ(p.LogBuffersLost, 0u);
    EXPECT_EQ(p.RealTimeBuffersLost, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.bytes + kLogFileNameOffset)),
              contract::ScratchFolder() + "a.etl");
}

TEST_F(TraceContractTest, ALogFileIsOneSessionsUnderAnySpellingOfItsPath) {
    const std::string folder = contract::ScratchFolder();
    StartSession("Brisquel Contract A", folder + "same.etl");
    // This spelling differs twice, in the capitals of the file name and in the slashes put in
    // below.
    std::string other = folder + "SAME.ETL";
    for (char& c : other) {
        if (c == '\\')
            c = '/';
    }
    // No folder x exists, so "x\\..\\" has to be resolved from the text of the path alone.
    for (const std::string& spelling : {other, folder + ".\\same.etl", folder + "x\\..\\same.etl"}) {
        Block block(spelling);
        TraceHandle handle = 0;
        // The session name differs from the running one, so only the shared log file can be the
        // reason for the refusal.
        EXPECT_EQ(StartTrace(&handle, "Brisquel Contract B", block.Props()), kErrorBadPathname) << spelling;
    }
}

TEST_F(TraceContractTest, PropertiesThatDoNotGoTogetherAreInvalid) {
    const std::string folder = contract::ScratchFolder();
    const struct {
        std::string file;
        std::uint32_t mode;
        std::uint32_t maxSize;
    } cases[] = {
        {folder + "n.etl", kEventTraceFileModeNewFile, 1},   // no "%d"
        {folder + "n%d.etl", kEventTraceFileModeNewFile, 0}, // no maximum size
        {folder + "c.etl", kEventTraceFileModeCircular, 0},
        {folder + "s.etl", kEventTraceFileModeSequential | kEventTraceFileModeCircular, 1},
    };
    // Each case breaks one rule and keeps the others: the last has a maximum size, so only its two
    // conflicting modes are wrong. No session starts, so all cases can use the same name.
    for (const auto& c : cases) {
        Block block(c.file, c.mode, c.maxSize);
        TraceHandle handle = 0;
        EXPECT_EQ(StartTrace(&handle, "Brisquel Contract A", block.Props()), kErrorInvalidParameter)
            << c.file;
    }
}

} // namespace
