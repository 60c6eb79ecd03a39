// The simulated machine's drivers writing events, and its sessions logging them by their properties.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/DriverCatalogue.h"
#include "machine/TraceLog.h"
#include "tests/platform/SimFixture.h"

namespace {

using namespace core;
using namespace platform;
namespace sim = platform::sim;
using sim::kErrorBadNetpath;
using sim::kErrorInvalidFunction;
using sim::kErrorWmiGuidNotFound;
using simtest::QueryBlock;
using simtest::Start;
using simtest::Stop;
using simtest::TraceBlock;

// The tests start a session, enable a provider in it, let a simulated driver write events with
// Drive, stop the session and read its log file back with Dump. The order matters: a provider must
// be enabled before the drive for its events to be logged, and the stop writes out the last,
// partly filled buffer. A drive's events depend on its seed, so a log without a size limit serves
// as the reference for limited ones. Query reads a session's counters, which has to happen while
// it still runs. Other tests cover provider registration, the boot session, file name rules, the
// registry views and processes working at once.
const Guid kKvel = core::DriverByIndex(core::kKvelIndex).firstProviderGuid;
const Guid kTorseyFirst = core::DriverByIndex(core::kTorseyIndex).firstProviderGuid;
const Guid kTorseySecond = core::DriverByIndex(core::kTorseyIndex).secondProviderGuid;
// Stands for a provider that none of the tests' drivers registers.
constexpr Guid kNobodys = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// What a dump tells of an event, its time aside.
using Event = std::tuple<std::uint64_t, std::string, int, int, std::string>;

// The helpers use EXPECT, because the ASSERT macros need a function that returns void and these
// return values.
class SimLoggingTest : public simtest::SimMachineTest {
protected:
    // Starts a file session with a buffer size (KB) and enables a provider in it.
    TraceHandle StartLogging(const std::string& name, const std::string& file, std::uint32_t mode,
                             std::uint32_t maxSize, std::uint32_t bufferKb, const Guid& provider,
                             std::uint32_t level = 5, std::uint32_t flags = 0xFFFFFFFF) {
        // The maximum size is in megabytes, as the tests' comparisons with 1024 * 1024 show, and 0
        // sets no limit. The block's constructor takes no buffer size, so it is set afterwards.
        TraceBlock block(file, mode, maxSize);
        block.Props()->BufferSize = bufferKb;
        TraceHandle handle = 0;
        EXPECT_EQ(StartTrace(&handle, name, block.Props()), 0u) << name;
        EXPECT_EQ(EnableTrace(1, flags, level, provider, handle), 0u) << name;
        return handle;
    }

    // Leaving the time out lets two runs with the same seed compare equal. The events come in the
    // order in which the file is read, and a damaged or missing file throws MachineError.
    std::vector<Event> Dump(const std::string& file) {
        std::vector<Event> events;
        M().ReadTraceLogFile(
            file, [](const sim::TraceLogHeaderInfo&) {},
            [&](const sim::TraceEvent& e) {
                events.emplace_back(e.sequence, GuidToString(e.provider), e.level, e.category,
                                    std::string(e.text));
            });
        return events;
    }

    // Every event of 60,000 of the Kvel driver with this seed, as an unbounded sequential file of 4 KB
    // buffers holds them.
    std::vector<Event> AllEvents(std::uint64_t seed) {
        // The session is stopped before the file is read, so the last buffer is in it and the
        // provider is free for the test's own session.
        StartLogging("All", "C:\\all.etl", kEventTraceFileModeSequential, 0, 4, kKvel);
        EXPECT_EQ(M().Drive("kvel", 60000, seed), sim::DriveOutcome::Done);
        EXPECT_EQ(Stop("All"), 0u);
        return Dump("C:\\all.etl");
    }

    EventTraceProperties Query(const std::string& name) {
        TraceBlock block = QueryBlock();
        EXPECT_EQ(ControlTrace(0, name.c_str(), block.Props(), kEventTraceControlQuery), 0u) << name;
        // Copies the structure only; the name areas behind it go away with the block.
        return *block.Props();
    }
};

TEST_F(SimLoggingTest, EventsReachTheSessionThatHoldsTheProviderThroughItsLevelAndFlags) {
    // Level 2 lets levels 1 and 2 through, and 0x5 has bits 0 and 2 set, so only categories 0 and
    // 2 may arrive.
    StartLogging("K", "C:\\k.etl", kEventTraceFileModeSequential, 0, 64, kKvel, 2, 0x5);
    ASSERT_EQ(M().Drive("kvel", 3000, 7), sim::DriveOutcome::Done);
    ASSERT_EQ(Stop("K"), 0u);
    const std::vector<Event> events = Dump("C:\\k.etl");
    ASSERT_FALSE(events.empty());
    std::uint64_t sequence = 0;
    for (const auto& [seq, provider, level, category, text] : events) {
        // Numbers are given to logged events only: they run 1, 2, 3 without gaps although most of
        // the driver's events are filtered out.
        EXPECT_EQ(seq, ++sequence);
        EXPECT_EQ(provider, GuidToString(kKvel));
        EXPECT_TRUE(level >= 1 && level <= 2) << level;
        EXPECT_TRUE(category == 0 || category == 2) << category;
        EXPECT_FALSE(text.empty());
    }
    // about 3000 * 2/5 levels * 2 of the driver's categories: far fewer than all
    EXPECT_LT(events.size(), 3000u / 2);

    // the same seed gives the same events; another seed others
    ASSERT_EQ(Start("K", "C:\\k2.etl", kEventTraceFileModeSequential), 0u);
    // Start was called without a place for the handle, so it is looked up by the session's name.
    TraceHandle handle = M().FindSession("K")->handle;
    ASSERT_EQ(EnableTrace(1, 0x5, 2, kKvel, handle), 0u);
    ASSERT_EQ(M().Drive("kvel", 3000, 7), sim::DriveOutcome::Done);
    ASSERT_EQ(Stop("K"), 0u);
    // The sequence numbers are compared too, so a new session under the same name has to count
    // from 1 again.
    EXPECT_EQ(Dump("C:\\k2.etl"), events);
}

TEST_F(SimLoggingTest, TheTorseyDriversCategoriesComeFromTheProviderOfTheirFlagWord) {
    // Only the second of the driver's two providers is enabled, so events that belong to the first
    // have no session to go to.
    StartLogging("T", "C:\\t.etl", kEventTraceFileModeSequential, 0, 64, kTorseySecond);
    ASSERT_EQ(M().Drive("torsey", 2000, 3), sim::DriveOutcome::Done);
    ASSERT_EQ(Stop("T"), 0u);
    const auto events = Dump("C:\\t.etl");
    ASSERT_FALSE(events.empty());
    for (const auto& event : events)
        EXPECT_EQ(std::get<1>(event), GuidToString(kTorseySecond));
}

TEST_F(SimLoggingTest, SequentialLoggingStopsAtTheMaximumSizeAndCountsWhatIsLost) {
    // The same seed is driven again below, so this is the number of events the limited session is
    // offered.
    const std::size_t all = AllEvents(1).size();

    StartLogging("Cut", "C:\\cut.etl", kEventTraceFileModeSequential, 1, 4, kKvel);
    ASSERT_EQ(M().Drive("kvel", 60000, 1), sim::DriveOutcome::Done);
    // Asked before the stop, while the session still exists. Its file is full by now, so the count
    // of lost events is final.
    const EventTraceProperties stats = Query("Cut");
    EXPECT_EQ(stats.BufferSize, 4u);
    EXPECT_GT(stats.EventsLost, 0u);
    EXPECT_EQ(stats.LogBuffersLost, 1u); // the buffer that did not fit; later events are not buffered
    ASSERT_EQ(Stop("Cut"), 0u);
    EXPECT_LE(std::filesystem::file_size(*M().HostPath("C:\\cut.etl")), 1024u * 1024u);
    // Each event is either in the file or counted as lost. With 50,000 offered and 12,000 in the
    // file, for example, EventsLost would have to be 38,000.
    EXPECT_EQ(Dump("C:\\cut.etl").size() + stats.EventsLost, all);
}

TEST_F(SimLoggingTest, ACircularFileWrapsAndKeepsTheNewestEvents) {
    const auto all = AllEvents(2);

    StartLogging("Ring", "C:\\ring.etl", kEventTraceFileModeCircular, 1, 4, kKvel);
    ASSERT_EQ(M().Drive("kvel", 60000, 2), sim::DriveOutcome::Done);
    ASSERT_EQ(Stop("Ring"), 0u);
    EXPECT_LE(std::filesystem::file_size(*M().HostPath("C:\\ring.etl")), 1024u * 1024u);
    const auto ring = Dump("C:\\ring.etl");
    ASSERT_FALSE(ring.empty());
    // Fewer events than the reference show that old ones were overwritten. This also keeps the
    // iterator computed below inside the reference list.
    ASSERT_LT(ring.size(), all.size());
    // the newest events, in order, up to the last one
    EXPECT_TRUE(std::equal(ring.begin(), ring.end(), all.end() - static_cast<std::ptrdiff_t>(ring.size())));
}

TEST_F(SimLoggingTest, NewFileModeBeginsTheNextFileAtTheMaximumSize) {
    const std::size_t all = AllEvents(3).size();

    // The "%d" in the name becomes the file's number, counted from 1.
    StartLogging("N", "C:\\n%d.etl", kEventTraceFileModeNewFile, 1, 4, kKvel);
    ASSERT_EQ(M().Drive("kvel", 60000, 3), sim::DriveOutcome::Done);
    ASSERT_EQ(Stop("N"), 0u);
    std::size_t logged = 0;
    int files = 0;
    // Counts upwards until a numbered file is missing. HostPath may give no value, so it is tested
    // before it is dereferenced. After the loop, files holds the number of files found.
    for (; M().HostPath("C:\\n" + std::to_string(files + 1) + ".etl") &&
           std::filesystem::exists(*M().HostPath("C:\\n" + std::to_string(files + 1) + ".etl"));
         ++files) {
        const std::string name = "C:\\n" + std::to_string(files + 1) + ".etl";
        EXPECT_LE(std::filesystem::file_size(*M().HostPath(name)), 1024u * 1024u) << name;
        logged += Dump(name).size();
    }
    EXPECT_GE(files, 2);
    // Changing files must not cost an event: the files together hold as many as the one unlimited
    // log.
    EXPECT_EQ(logged, all);
}

TEST_F(SimLoggingTest, RealTimeBuffersWithoutAConsumerAreLost) {
    // An empty file name leaves the name's offset at 0, so this session has no log file and its
    // buffers could go only to a real-time consumer.
    TraceBlock block("", kEventTraceRealTimeMode);
    block.Props()->BufferSize = 4;
    TraceHandle handle = 0;
    ASSERT_EQ(StartTrace(&handle, "RT", block.Props()), 0u);
    ASSERT_EQ(EnableTrace(1, 0xFFFFFFFF, 5, kKvel, handle), 0u);
    ASSERT_EQ(M().Drive("kvel", 20000, 1), sim::DriveOutcome::Done);
    const EventTraceProperties stats = Query("RT");
    EXPECT_GT(stats.RealTimeBuffersLost, 0u);
    EXPECT_EQ(stats.BuffersWritten, 0u);
    // The block asked for no buffer counts, so these are the machine's own choice. With a minimum
    // of 4, for example, there would be 4 buffers, 3 of them free, and a maximum of 24.
    EXPECT_EQ(stats.NumberOfBuffers, stats.MinimumBuffers);
    EXPECT_EQ(stats.FreeBuffers + 1, stats.NumberOfBuffers); // one is being filled
    EXPECT_GE(stats.MinimumBuffers, 4u);
    EXPECT_EQ(stats.MaximumBuffers, stats.MinimumBuffers + 20);
}

TEST_F(SimLoggingTest, TheFlushTimerAFlushAndTheStopWriteAPartlyFilledBuffer) {
    TraceBlock block("C:\\f.etl", kEventTraceFileModeSequential);
    // The timer counts in seconds and has to be set before the start, which reads the block.
    block.Props()->FlushTimer = 1;
    TraceHandle handle = 0;
    ASSERT_EQ(StartTrace(&handle, "F", block.Props()), 0u);
    ASSERT_EQ(EnableTrace(1, 0xFFFFFFFF, 5, kKvel, handle), 0u);
    ASSERT_EQ(M().Drive("kvel", 10, 1), sim::DriveOutcome::Done);
    // Ten events do not fill a buffer, so nothing has been written yet.
    EXPECT_EQ(Query("F").BuffersWritten, 0u);
    // within a bound, a query finds the buffer written once it is a second old
    std::uint32_t written = 0;
    // At most 200 waits of 50 ms, about 10 seconds. A fixed sleep would be either slow or
    // unreliable on a busy host.
    for (int i = 0; i < 200 && written == 0; ++i) {
        ::usleep(50000);
        written = Query("F").BuffersWritten;
    }
    EXPECT_EQ(written, 1u);
    // The session is still running, so its file must be readable between two writes.
    EXPECT_EQ(Dump("C:\\f.etl").size(), 10u);

    ASSERT_EQ(M().Drive("kvel", 5, 2), sim::DriveOutcome::Done);
    TraceBlock flush = QueryBlock();
    // The five new events fill no buffer, yet the flush writes them as one, so the count goes from
    // 1 to 2. The call returns the counters in the same block.
    ASSERT_EQ(ControlTrace(0, "F", flush.Props(), 3), 0u);
    EXPECT_EQ(flush.Props()->BuffersWritten, 2u);
    ASSERT_EQ(M().Drive("kvel", 5, 3), sim::DriveOutcome::Done);
    TraceBlock stop = QueryBlock();
    // The stop reports the final counters in its block, since the session cannot be queried by
    // name afterwards.
    ASSERT_EQ(ControlTrace(0, "F", stop.Props(), kEventTraceControlStop), 0u);
    EXPECT_EQ(stop.Props()->BuffersWritten, 3u);
    // The buffers written by the timer, the flush and the stop hold 10, 5 and 5 events.
    EXPECT_EQ(Dump("C:\\f.etl").size(), 20u);
}

TEST_F(SimLoggingTest, ABufferThatCannotBeWrittenIsLostAndCounted) {
    // the log file's place taken by a folder (as on a full disk), or the file removed: no buffer can be
    // written, and a removed file is not made again without its header
    for (const bool folder : {true, false}) {
        StartLogging("K", "C:\\k.etl", kEventTraceFileModeSequential, 0, 4, kKvel);
        // The host path is taken while the log file still exists, because the next lines remove it
        // or put a folder in its place.
        const auto host = *M().HostPath("C:\\k.etl");
        std::filesystem::remove(host);
        if (folder)
            std::filesystem::create_directory(host);
        ASSERT_EQ(M().Drive("kvel", 20000, 1), sim::DriveOutcome::Done);
        const EventTraceProperties stats = Query("K");
        EXPECT_GT(stats.LogBuffersLost, 0u) << folder;
        EXPECT_GT(stats.EventsLost, 0u) << folder;
        EXPECT_EQ(stats.BuffersWritten, 0u) << folder;
        // Losing buffers is not an error of the stop, which must still succeed and free the name
        // for the next round.
        EXPECT_EQ(Stop("K"), 0u);
        // In the first round the folder is still there; in the second nothing may have been
        // created in the file's place.
        EXPECT_EQ(std::filesystem::exists(host), folder);
        // Removes the empty folder, or does nothing when the path is already free, so the next
        // round can create its log file.
        std::filesystem::remove(host);
    }
    EXPECT_EQ(Start("K", "C:\\k2.etl"), 0u); // the machine goes on
}

TEST_F(SimLoggingTest, ALaterSessionTakesAClassicProvider) {
    TraceHandle first = 0, second = 0;
    ASSERT_EQ(Start("A", "C:\\a.etl", kEventTraceFileModeSequential, 0, &first), 0u);
    ASSERT_EQ(Start("B", "C:\\b.etl", kEventTraceFileModeSequential, 0, &second), 0u);
    ASSERT_EQ(EnableTrace(1, 0xFF, 5, kKvel, first), 0u);
    // Enabling the provider in B takes it away from A without an error and without a disable call.
    ASSERT_EQ(EnableTrace(1, 0xFF, 5, kKvel, second), 0u);
    EXPECT_TRUE(M().FindSession("A")->providers.empty());
    // A no longer holds the provider, so disabling it there finds nothing to switch off.
    EXPECT_EQ(EnableTrace(0, 0, 0, kKvel, first), kErrorWmiAlreadyDisabled);
    ASSERT_EQ(M().Drive("kvel", 1000, 1), sim::DriveOutcome::Done);
    ASSERT_EQ(Stop("A"), 0u);
    ASSERT_EQ(Stop("B"), 0u);
    // Dump throws on a file that is no log, so A's file must be a valid log that holds no events.
    EXPECT_TRUE(Dump("C:\\a.etl").empty());
    EXPECT_FALSE(Dump("C:\\b.etl").empty());
}

TEST_F(SimLoggingTest, AProviderNobodyRegisteredTakesItsFirstEnableAndWaitsForItsDriver) {
    TraceHandle handle = 0;
    ASSERT_EQ(Start("K", "C:\\k.etl", kEventTraceFileModeSequential, 0, &handle), 0u);
    // With its driver unloaded the provider is no longer registered, which leads to the stricter
    // answers below.
    ASSERT_TRUE(M().SetDriverLoaded("kvel", false));
    EXPECT_EQ(M().Drive("kvel", 10, 1), sim::DriveOutcome::Unloaded);
    EXPECT_EQ(EnableTrace(1, 0xFF, 5, kKvel, handle), 0u);
    EXPECT_EQ(EnableTrace(1, 0xFF, 5, kKvel, handle), 0u);                   // the same again
    EXPECT_EQ(EnableTrace(1, 0x1, 5, kKvel, handle), kErrorInvalidFunction); // a change
    EXPECT_EQ(EnableTrace(1, 0x1, 5, kNobodys, handle), 0u);
    // The level changes from 5 to 4 here, while the case above changed the flags: either one
    // counts as a change.
    EXPECT_EQ(EnableTrace(1, 0x1, 4, kNobodys, handle), kErrorInvalidFunction);
    // the device and the status class go with the driver
    EXPECT_EQ(CreateFile("\\\\.\\quillm", kGenericRead, 0, kOpenExisting, 0), kInvalidHandleValue);

    ASSERT_TRUE(M().SetDriverLoaded("kvel", true));
    // This is the change from 0xFF to 0x1 that was refused while the driver was unloaded.
    EXPECT_EQ(EnableTrace(1, 0x1, 5, kKvel, handle), 0u); // registered now: it may change
    ASSERT_EQ(M().Drive("kvel", 200, 1), sim::DriveOutcome::Done);
    ASSERT_EQ(Stop("K"), 0u);
    EXPECT_FALSE(Dump("C:\\k.etl").empty());

    // A new machine in a new folder, so the old session and its handle are gone. Version 5.0
    // refuses a provider that nobody registered, where the machine above kept the enable for
    // later.
    Reset({.windowsMajor = 5, .windowsMinor = 0});
    ASSERT_EQ(Start("W", "C:\\w.etl", kEventTraceFileModeSequential, 0, &handle), 0u);
    EXPECT_EQ(EnableTrace(1, 0x1, 5, kNobodys, handle), kErrorWmiGuidNotFound);
    // The new machine has the driver loaded, so its provider is registered and accepted.
    EXPECT_EQ(EnableTrace(1, 0x1, 5, kKvel, handle), 0u);
}

TEST_F(SimLoggingTest, AtBootOnlyLoadedDriversEnableThemselvesTheOthersWhenTheyLoad) {
    const std::string key = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";
    M().SetValue(key, "Start", sim::RegDword(1));
    M().SetValue(key, "FileName", sim::RegString("C:\\gl.etl"));
    // Each provider has a subkey named by its GUID in braces, which holds its flags and level.
    M().SetValue(key + "\\{" + GuidToString(kKvel) + "}", "Flags", sim::RegDword(0x30));
    M().SetValue(key + "\\{" + GuidToString(kKvel) + "}", "Level", sim::RegDword(4));
    // No Level value is written for this provider, and the list below shows it enabled with level
    // 0.
    M().SetValue(key + "\\{" + GuidToString(kTorseyFirst) + "}", "Flags", sim::RegDword(1));
    // The driver must be unloaded before the boot, or it would enable itself there.
    ASSERT_TRUE(M().SetDriverLoaded("kvel", false));
    ASSERT_EQ(M().Boot(), 0u);
    EXPECT_EQ(M().FindSession("GlobalLogger")->providers,
              (std::vector<sim::ProviderInfo>{{kTorseyFirst, 0, 1}}));
    // Loading applies the values stored in the registry, level 4 and flags 0x30, and puts the
    // provider after the one enabled at boot.
    ASSERT_TRUE(M().SetDriverLoaded("kvel", true));
    EXPECT_EQ(M().FindSession("GlobalLogger")->providers,
              (std::vector<sim::ProviderInfo>{{kTorseyFirst, 0, 1}, {kKvel, 4, 0x30}}));
}

TEST_F(SimLoggingTest, TheRulesOfStartForLogFiles) {
    // This session stays open through the test, so its log file is in use when the others are
    // tried.
    ASSERT_EQ(Start("A", "C:\\same.etl"), 0u);
    // Other spellings of the same file: another letter case and slash, a "." folder with a
    // trailing dot, a folder that is left again at once, and a relative path that climbs from the
    // program's folder to the root. Comparing the names as text would let two sessions write to
    // one file.
    for (const std::string other :
         {"c:/SAME.ETL", "C:\\.\\same.etl.", "C:\\x\\..\\same.etl", "..\\..\\..\\same.etl"})
        EXPECT_EQ(Start("B", other), kErrorBadPathname) << other;
    EXPECT_EQ(Start("B", "\\\\server\\share\\b.etl"), kErrorBadNetpath);
    EXPECT_EQ(Start("B", "//server/share/b.etl"), kErrorBadNetpath);
    EXPECT_EQ(Start("B", "\\\\.\\b.etl"), kErrorPathNotFound);

    // every "%d" of a new-file name is the file's number
    std::filesystem::create_directories(M().Dir() / "drive_c" / "Logs1.Dir");
    TraceHandle handle = 0;
    // The first file is C:\Logs1.Dir\n1.etl and the second would be C:\Logs2.Dir\n2.etl. Only the
    // first folder exists, so the change of files fails, yet the drive and the stop still succeed.
    ASSERT_EQ(Start("N", "C:\\Logs%d.Dir\\n%d.etl", kEventTraceFileModeNewFile, 1, &handle), 0u);
    ASSERT_EQ(EnableTrace(1, 0xFFFFFFFF, 5, kKvel, handle), 0u);
    ASSERT_EQ(M().Drive("kvel", 50000, 1), sim::DriveOutcome::Done); // more than 1 MB of buffers
    ASSERT_EQ(Stop("N"), 0u);
    EXPECT_TRUE(M().HostPath("C:\\Logs1.Dir\\n1.etl").has_value());
    EXPECT_TRUE(std::filesystem::exists(M().Dir() / "drive_c" / "Logs1.Dir" / "n1.etl"));
    EXPECT_FALSE(std::filesystem::exists(M().Dir() / "drive_c" / "Logs1.Dir" / "n2.etl")); // folder Logs2.Dir
}

TEST_F(SimLoggingTest, SessionsAtOnceOnWindows2000) {
    Reset({.windowsMajor = 5, .windowsMinor = 0});
    // S0 to S31 fill the 32 places this Windows version has.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(Start("S" + std::to_string(i), "C:\\s" + std::to_string(i) + ".etl"), 0u) << i;
    EXPECT_EQ(Start("S32", "C:\\s32.etl"), kErrorNoSystemResources);
    // The machine's own StartSession counts against the same limit as the program's StartTrace.
    EXPECT_EQ(M().StartSession("Outside"), kErrorNoSystemResources);
}

TEST_F(SimLoggingTest, AWow64ProgramSeesTheSoftwareKeyOfThe32BitView) {
    Reset({.wow64 = true});
    // Each pair holds the path the program uses and the path where the machine stores it. Only the
    // one below Software moves under Wow6432Node; the one below System stays where it is.
    for (const auto& [path, stored] : std::vector<std::pair<std::string, std::string>>{
             {"Software\\Harlune Corporation\\Brisquel",
              "Software\\Wow6432Node\\Harlune Corporation\\Brisquel"},
             {"System\\CurrentControlSet\\Control\\WMI\\GlobalLogger",
              "System\\CurrentControlSet\\Control\\WMI\\GlobalLogger"}}) {
        RegKeyHandle key = 0;
        ASSERT_EQ(RegCreateKeyEx(kHKeyLocalMachine, path, 0, kKeyAllAccess, &key), 0u) << path;
        const std::uint32_t one = 1;
        ASSERT_EQ(RegSetValueEx(key, "V", kRegDword, &one, 4), 0u);
        RegCloseKey(key);
        // Looks the value up by its stored path, which shows where the program's call really put
        // it.
        EXPECT_TRUE(M().Value("HKEY_LOCAL_MACHINE\\" + stored, "V").has_value()) << stored;
    }
    // The key must not also appear in the 64-bit view.
    EXPECT_FALSE(M().KeyExists("HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation"));
    // KEY_WOW64_64KEY opens the 64-bit view
    RegKeyHandle key = 0;
    ASSERT_EQ(RegCreateKeyEx(kHKeyLocalMachine, "Software\\Sixty", 0, kKeyAllAccess | 0x100, &key), 0u);
    RegCloseKey(key);
    EXPECT_TRUE(M().KeyExists("HKEY_LOCAL_MACHINE\\Software\\Sixty"));
}

TEST_F(SimLoggingTest, AForeignOrDamagedFileIsNoLog) {
    StartLogging("K", "C:\\k.etl", kEventTraceFileModeSequential, 0, 4, kKvel);
    ASSERT_EQ(M().Drive("kvel", 5000, 1), sim::DriveOutcome::Done);
    ASSERT_EQ(Stop("K"), 0u);
    const auto host = *M().HostPath("C:\\k.etl");
    // Only the last 100 bytes go, so the beginning of the file is still intact and the damage lies
    // at its end.
    std::filesystem::resize_file(host, std::filesystem::file_size(host) - 100);
    EXPECT_THROW(Dump("C:\\k.etl"), sim::MachineError);
    std::ofstream(*M().HostPath("C:\\text.etl")) << "not a log\n";
    EXPECT_THROW(Dump("C:\\text.etl"), sim::MachineError);
    // A missing file is an error as well, not an empty list of events.
    EXPECT_THROW(Dump("C:\\missing.etl"), sim::MachineError);
}

TEST_F(SimLoggingTest, ProcessesSideBySideWhileADriverWrites) {
    StartLogging("K", "C:\\k.etl", kEventTraceFileModeSequential, 0, 64, kKvel);
    // The child drives the driver while the parent queries, starts and stops sessions on the same
    // machine folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failures = 0;
        // An exception must not run on into the child's copy of the test program, so it becomes an
        // exit status that cannot pass for success.
        try {
            for (int i = 0; i < 20; ++i)
                failures += sim::Machine(dir_).Drive("kvel", 5000, static_cast<std::uint64_t>(i)) !=
                            sim::DriveOutcome::Done;
        } catch (...) {
            failures = 100;
        }
        ::_exit(failures);
    }
    int failures = 0;
    for (int i = 0; i < 50; ++i) {
        TraceBlock block = QueryBlock();
        failures += ControlTrace(0, "K", block.Props(), kEventTraceControlQuery) != 0;
        // Both names log to C:\o.etl, so each start depends on the previous stop having released
        // the file.
        failures += Start("Other" + std::to_string(i % 2), "C:\\o.etl") != 0;
        failures += Stop("Other" + std::to_string(i % 2)) != 0;
    }
    int status = 0;
    // The child must have finished before K is stopped, or its later drives would find no session.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(Stop("K"), 0u);
    const auto events = Dump("C:\\k.etl");
    // The numbers must run on without a gap across all 20 drives, although each drive opens the
    // machine anew.
    for (std::size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(std::get<0>(events[i]), i + 1); // every event of every drive, none twice
    // At least half of the 100,000 driven events, more than 50,000, must be logged, so a nearly
    // empty log cannot pass the loop above.
    EXPECT_GT(events.size(), 20u * 5000u / 2);
}

} // namespace
