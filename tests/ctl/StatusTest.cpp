// brisquel-ctl status: what it reports agrees with the machine, as text and as JSON, and reading it changes
// nothing.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tests/ctl/CtlRun.h"
#include "tests/e2e/ProgramRun.h"

namespace {

using nlohmann::json;

// Each test builds its own Machine, brings it into a state with brisquel-ctl commands or
// brisquel-sim set-up, and then reads that state back through brisquel-ctl status. Expected values
// come either from literals or from what Machine::Show tells of the same machine, so the report is
// checked against a second view of the same data. The two last tests alter the machine's SQLite
// database directly before running brisquel-ctl on it. Order matters throughout: a session must
// run before apply, and Global Logger settings take effect only at the next boot.
const std::string kGlobalLoggerKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";
// Kept without braces, as the default machine names the provider subkey; the Windows 6.0 test adds
// the braces around it.
const std::string kKvelGuid = "E780CD10-DAAE-4CA0-A080-65371D9A8B4C";

// Compares the whole machine before and after the run, so each call in the tests below is also a
// check that status only reads. The checks here are EXPECTs and the output is returned even after
// a failure; a caller that parses text which is not JSON then fails with the parser's exception.
std::string Status(const e2e::Machine& machine, bool asJson) {
    const nlohmann::json before = machine.Show();
    const e2e::ProcessResult run = ctltest::RunCtl(
        machine, asJson ? std::vector<std::string>{"status", "--json"} : std::vector<std::string>{"status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Warnings about lost data belong to the report on standard output, so standard error stays
    // empty even for a session that has lost buffers.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(machine.Show(), before); // status changes nothing, not even the program key
    return run.out;
}

// For commands that must succeed as a step of a test. ASSERT_EQ needs a function returning void
// and leaves only this helper, so after a failure the calling test still goes on to its next step.
void Ctl(const e2e::Machine& machine, const std::vector<std::string>& args) {
    const e2e::ProcessResult run = ctltest::RunCtl(machine, args);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
}

TEST(Status, FreshMachine) {
    const e2e::Machine machine;
    // Compared as a whole, unlike the searches in the later tests, so this also pins the order of
    // the drivers: Orvalund, Kvel, Torsey. The indexes 1 and 2 used on the JSON further down rely
    // on the same order.
    EXPECT_EQ(Status(machine, false),
              "Quillmount Orvalund / Solvane: session HBC_QM_Orvalund_Trace_Session not running\n"
              "Quillmount Kvel: session HBC_QM_Kvel_Trace_Session not running\n"
              "Torsey: session HBC_Torsey_Trace_Session not running\n"
              "Global Logger: no settings, session not running\n");
    json status = json::parse(Status(machine, true));
    ASSERT_EQ(status["drivers"].size(), 3u);
    for (const json& driver : status["drivers"])
        EXPECT_EQ(driver["running"], false) << driver;
    EXPECT_EQ(status["drivers"][1]["driver"], "kvel");
    EXPECT_EQ(status["globalLogger"]["registry"]["keyExists"], false);
    EXPECT_EQ(status["globalLogger"]["session"]["running"], false);
}

TEST(Status, ARunningSessionWithItsProvidersAndTheGlobalLoggerSettings) {
    const e2e::Machine machine;
    const core::DriverEntry& kvel = core::DriverByIndex(core::kKvelIndex);
    const core::DriverEntry& torsey = core::DriverByIndex(core::kTorseyIndex);
    // In the trace options the pair 1*5 comes back below as flush timer 5 and 1*64 as maximum file
    // size 64. The Global Logger options differ from those in Torsey's file on purpose: only
    // Torsey's are enabled, so level 2 and C:\Boot.etl must be reported, not TRACE_LEVEL_CRITICAL
    // and C:\SupportGlobal.etl.
    ctltest::WriteConfigFile(machine, "C:\\Support\\Kvel.bqc", kvel,
                             "1*0*TRACE_LEVEL_WARNING*0*0*0*0*0*1*5*1*64*0*512*0*512*C:\\KvelSupport.etl*",
                             "TRACE_LEVEL_CRITICAL*1*0*0*1*1*7*C:\\SupportGlobal.etl*");
    ctltest::WriteConfigFile(machine, "C:\\Support\\Torsey.bqc", torsey,
                             std::string(torsey.defaultTraceOptions),
                             "TRACE_LEVEL_ERROR*0*0*0*0*0*2*C:\\Boot.etl*");
    Ctl(machine, {"start", "kvel", "--config", "C:\\Support\\Kvel.bqc"});
    // Apply is refused while the driver's session is not running, so it has to follow start.
    Ctl(machine, {"apply", "kvel", "--config", "C:\\Support\\Kvel.bqc"});
    Ctl(machine, {"gl", "enable", "torsey", "--config", "C:\\Support\\Torsey.bqc"});

    json shown = machine.Show();
    // One session only: gl enable has written registry settings, and its session would not start
    // before a boot.
    ASSERT_EQ(shown["sessions"].size(), 1u);
    json& session = shown["sessions"][0];
    ASSERT_EQ(session["providers"].size(), 1u);
    // Taken from the machine instead of written as a number, then used to build the expected text
    // below. The check for nonzero keeps that comparison from passing on a provider that was given
    // no flags at all.
    const std::uint32_t flags = session["providers"][0]["flags"];
    EXPECT_NE(flags, 0u);

    json status = json::parse(Status(machine, true));
    ASSERT_EQ(status["drivers"].size(), 3u);
    json& kvelStatus = status["drivers"][1];
    EXPECT_EQ(kvelStatus["running"], true);
    EXPECT_EQ(kvelStatus["logFileName"], session["logFileName"]);
    // 0x4001 is 0x1 (sequential) plus 0x4000 (global sequence), the two words the text report
    // gives for it.
    EXPECT_EQ(kvelStatus["logFileMode"], 0x4001);
    EXPECT_EQ(kvelStatus["maximumFileSize"], 64);
    EXPECT_EQ(kvelStatus["flushTimer"], 5);
    EXPECT_EQ(kvelStatus["providers"], session["providers"]);
    EXPECT_EQ(status["drivers"][2]["running"], false);

    json& registry = status["globalLogger"]["registry"];
    EXPECT_EQ(registry["keyExists"], true);
    EXPECT_EQ(registry["values"], shown["registry"][kGlobalLoggerKey]);
    ASSERT_EQ(registry["providers"].size(), 2u);
    for (const json& provider : registry["providers"]) {
        EXPECT_EQ(provider["driver"], "torsey");
        // Registry values keep their type and data in the JSON. The extra parentheses stop the
        // macro from splitting its argument at the commas inside the braces.
        EXPECT_EQ(provider["Level"], (json{{"type", "REG_DWORD"}, {"data", 2}}));
        // The expected entry is the raw subkey as the machine holds it plus the three members
        // status adds. Comparing whole objects means that a value left out, changed or added by
        // the report fails the test.
        json expected = shown["registry"][kGlobalLoggerKey + "\\" + provider["key"].get<std::string>()];
        expected.update({{"key", provider["key"]}, {"driver", "torsey"}, {"providerRegistered", true}});
        EXPECT_EQ(provider, expected);
    }

    const std::string text = Status(machine, false);
    char flagsText[16];
    // The longest result is 0x and eight digits, 11 bytes with the terminator, so 16 are enough.
    std::snprintf(flagsText, sizeof flagsText, "0x%X", flags);
    // Pieces are searched for instead of comparing the full text. The last one stops after "flags
    // 0x" because Torsey's flags are not worked out here; the JSON checks above cover them.
    for (const std::string& line : {
             std::string(
                 "Quillmount Kvel: session HBC_QM_Kvel_Trace_Session running\n"
                 "  log file: C:\\KvelSupport.etl\n"
                 "  mode: 0x4001 (sequential, global sequence), maximum file size 64 MB, flush timer 5 s\n"
                 "  provider ") +
                 kKvelGuid + ": level 3 (TRACE_LEVEL_WARNING), flags " + flagsText + "\n",
             std::string("Torsey: session HBC_Torsey_Trace_Session not running\n"),
             std::string("Global Logger: starts at boot, session not running\n  Start: 1 (0x1)\n"
                         "  FileName: C:\\Boot.etl\n"),
             std::string(
                 "  provider FF394BD1-E09B-470E-987A-536D3F6E624A (Torsey): level 2 (TRACE_LEVEL_ERROR), "
                 "flags 0x"),
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

// No configuration file is given, so the level 5 and the log file name expected here are the
// defaults. The boot must come after gl enable, since it is the boot that reads the settings and
// starts the session.
TEST(Status, TheGlobalLoggerAfterBootOnWindows60) {
    const e2e::Machine machine({"--windows", "6.0"});
    Ctl(machine, {"gl", "enable", "kvel"});
    machine.Setup({"boot"});

    const std::string text = Status(machine, false);
    EXPECT_NE(text.find("Global Logger: starts at boot, session running\n"), std::string::npos) << text;
    // Windows 6.0 names the provider subkeys with braces.
    EXPECT_NE(text.find("  provider {" + kKvelGuid +
                        "} (Quillmount Kvel): level 5 (TRACE_LEVEL_VERBOSE), flags 0x"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  log file: C:\\HarluneGlobalTrace.etl\n"), std::string::npos) << text;

    json status = json::parse(Status(machine, true));
    EXPECT_EQ(status["globalLogger"]["session"]["running"], true);
    json& providers = status["globalLogger"]["registry"]["providers"];
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0]["driver"], "kvel");
}

// The health of running sessions: their statistics and log files as the machine counts them, and a warning
// once anything was lost.
TEST(Status, TheHealthOfRunningSessions) {
    const e2e::Machine machine;
    const core::DriverEntry& kvel = core::DriverByIndex(core::kKvelIndex);
    const core::DriverEntry& torsey = core::DriverByIndex(core::kTorseyIndex);
    // Kvel: new-file mode, 1 MB files; Torsey: a real-time session without a log file loses every buffer
    ctltest::WriteConfigFile(machine, "C:\\Support\\Kvel.bqc", kvel,
                             "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*1*1*C:\\Series.etl*",
                             "TRACE_LEVEL_VERBOSE*0*0*0*0*0*2*C:\\HarluneGlobalTrace.etl*");
    ctltest::WriteConfigFile(machine, "C:\\Support\\Torsey.bqc", torsey,
                             std::string(torsey.defaultTraceOptions),
                             "TRACE_LEVEL_VERBOSE*0*0*0*0*0*2*C:\\HarluneGlobalTrace.etl*");
    Ctl(machine, {"start", "kvel", "--config", "C:\\Support\\Kvel.bqc"});
    Ctl(machine, {"apply", "kvel", "--config", "C:\\Support\\Kvel.bqc"});
    // Started through brisquel-sim without --log-file, which leaves the session no file to write
    // to; its logFile is therefore null further down.
    machine.Setup({"session", "start", std::string(torsey.sessionName)});
    Ctl(machine, {"apply", "torsey", "--config", "C:\\Support\\Torsey.bqc"});
    // Enough events to fill more than one 1 MB file, so that the series gets at least to its
    // second file.
    machine.Setup({"drive", "kvel", "--events", "250000"});
    machine.Setup({"drive", "torsey", "--events", "20000"});

    const json shown = machine.Show();
    const json status = json::parse(Status(machine, true));
    for (const json& session : shown["sessions"]) {
        // Only these two sessions run, so one that is not Kvel's must be Torsey's, at index 2.
        const json& driver = status["drivers"][session["name"] == kvel.sessionName ? 1 : 2];
        SCOPED_TRACE(driver["driver"].get<std::string>());
        const json& statistics = driver["statistics"];
        for (const char* name : {"freeBuffers", "numberOfBuffers", "eventsLost", "buffersWritten",
                                 "logBuffersLost", "realTimeBuffersLost"})
            EXPECT_EQ(statistics[name], session[name]) << name;
        // The size reported is the one the machine adjusted, not the one asked for.
        EXPECT_EQ(statistics["bufferSize"], session["adjustedBufferSize"]);
        // Not held by the machine but derived: with 10 buffers of which 4 are free, 6 are in use.
        EXPECT_EQ(statistics["buffersInUse"], session["numberOfBuffers"].get<std::uint32_t>() -
                                                  session["freeBuffers"].get<std::uint32_t>());
    }
    const json& kvelStatus = status["drivers"][1];
    EXPECT_EQ(kvelStatus["anythingLost"], false);
    const json& series = kvelStatus["logFile"];
    ASSERT_TRUE(series.is_object()) << kvelStatus;
    EXPECT_GE(series["number"].get<std::uint32_t>(), 2u) << series;
    // Files are numbered from 1 and none is removed, so the count equals the current number. At
    // number 3 there are three files, and the current one is C:\Series3.etl: the number goes
    // between the configured name and its extension.
    EXPECT_EQ(series["files"], series["number"]);
    const std::string current = "C:\\Series" + std::to_string(series["number"].get<std::uint32_t>()) + ".etl";
    EXPECT_EQ(series["current"], current);
    for (const json& session : shown["sessions"]) {
        if (session["name"] == kvel.sessionName) {
            EXPECT_EQ(series["size"], session["logFileSize"]);
        }
    }
    const json& torseyStatus = status["drivers"][2];
    EXPECT_EQ(torseyStatus["anythingLost"], true);
    EXPECT_GT(torseyStatus["statistics"]["realTimeBuffersLost"].get<std::uint32_t>(), 0u);
    EXPECT_TRUE(torseyStatus["logFile"].is_null());

    const std::string text = Status(machine, false);
    EXPECT_NE(text.find(", file " + std::to_string(series["number"].get<std::uint32_t>()) +
                        " of the series (" + std::to_string(series["files"].get<std::uint32_t>()) +
                        " files there): " + current + "\n"),
              std::string::npos)
        << text;
    // Cut off at Torsey's heading so that a loss line printed for another driver cannot satisfy
    // the searches below.
    const std::string torseyText = text.substr(text.find("Torsey: "));
    EXPECT_NE(torseyText.find(
                  "  lost: 0 events, 0 log buffers, " +
                  std::to_string(torseyStatus["statistics"]["realTimeBuffersLost"].get<std::uint32_t>()) +
                  " real-time buffers\n"),
              std::string::npos)
        << torseyText;
    EXPECT_NE(torseyText.find("  warning: this session has lost "), std::string::npos) << torseyText;
    // The part before Torsey's heading covers Orvalund and Kvel, which have lost nothing and must
    // carry no warning.
    EXPECT_EQ(text.substr(0, text.find("Torsey: ")).find("warning"), std::string::npos) << text;
}

// The boot trace's life: armed since the key's last write, whether it ran at the last boot, and whether each
// provider subkey's driver is loaded.
TEST(Status, TheBootTraceArmedRunAndItsDrivers) {
    const e2e::Machine machine;
    json status = json::parse(Status(machine, true));
    EXPECT_EQ(status["globalLogger"]["armed"], false);
    EXPECT_TRUE(status["globalLogger"]["lastBoot"]["time"].is_null());
    EXPECT_EQ(Status(machine, false).find("last boot"), std::string::npos); // nothing to tell yet

    // The clock is read on both sides of the command because the exact second of the write is not
    // known.
    const std::time_t before = std::time(nullptr);
    Ctl(machine, {"gl", "enable", "kvel"});
    const std::time_t after = std::time(nullptr);
    // Unloaded only after the enable, so the provider subkey is already there while its driver is
    // missing.
    machine.Setup({"driver", "unload", "kvel"});
    status = json::parse(Status(machine, true));
    json& globalLogger = status["globalLogger"];
    EXPECT_EQ(globalLogger["armed"], true);
    // "YYYY-MM-DD HH:MM:SS UTC", within the seconds of the enable
    const std::string written = globalLogger["registry"]["lastWriteTime"];
    bool within = false;
    // Formats each second of the span and compares texts, which spares parsing the reported time.
    // If the enable runs from 10:00:59 to 10:01:00, either of the two is accepted.
    for (std::time_t second = before; second <= after; ++second) {
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&second));
        within = within || written == text;
    }
    EXPECT_TRUE(within) << written;
    ASSERT_EQ(globalLogger["registry"]["providers"].size(), 1u);
    EXPECT_EQ(globalLogger["registry"]["providers"][0]["providerRegistered"], false);
    std::string text = Status(machine, false);
    EXPECT_NE(text.find("  armed: Start is 1 since " + written + " (the key's last write)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    its driver is not loaded: the provider has not got these settings\n"),
              std::string::npos)
        << text;

    // The driver has to be back before the boot for its provider to be reported as registered
    // afterwards.
    machine.Setup({"driver", "load", "kvel"});
    machine.Setup({"boot"});
    status = json::parse(Status(machine, true));
    EXPECT_EQ(status["globalLogger"]["lastBoot"]["globalLoggerRan"], true);
    EXPECT_FALSE(status["globalLogger"]["lastBoot"]["time"].is_null());
    EXPECT_EQ(status["globalLogger"]["registry"]["providers"][0]["providerRegistered"], true);
    text = Status(machine, false);
    EXPECT_NE(text.find(", the Global Logger session ran\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    its driver is loaded: the provider gets these settings when the session runs\n"),
              std::string::npos)
        << text;

    // armed, but its log file cannot be written at boot: it did not run, and the status says why
    machine.Setup({"reg", "set", kGlobalLoggerKey, "FileName", "REG_SZ", "C:\\No\\Such\\Folder\\x.etl"});
    // Sim hands back the exit status, and here the boot is expected to end with 1.
    EXPECT_EQ(machine.Sim({"boot"}).exitCode, 1);
    status = json::parse(Status(machine, true));
    EXPECT_EQ(status["globalLogger"]["lastBoot"]["globalLoggerRan"], false);
    // The status tells a failed start from none: globalLoggerRan is false in both cases, but it is
    // nonzero here and 0 after the boot with Start 0 below.
    EXPECT_NE(status["globalLogger"]["lastBoot"]["status"], 0);
    // not armed: a boot does not run it
    machine.Setup({"reg", "set", kGlobalLoggerKey, "Start", "REG_DWORD", "0"});
    // FileName still holds the path that cannot be written, so status 0 below shows that the boot
    // did not even try the session.
    machine.Setup({"boot"});
    status = json::parse(Status(machine, true));
    EXPECT_EQ(status["globalLogger"]["armed"], false);
    EXPECT_EQ(status["globalLogger"]["lastBoot"]["globalLoggerRan"], false);
    EXPECT_EQ(status["globalLogger"]["lastBoot"]["status"], 0);
}

// Windows paths and registry names with accented letters are ordinary (user names, localized folders): the
// machine holds them in code page 1252, the report gives them in UTF-8, as text and as JSON.
TEST(Status, TextsOutsideAsciiAreReportedInUtf8) {
    const e2e::Machine machine;
    const std::string kvelSession(core::DriverByIndex(core::kKvelIndex).sessionName);
    // The arguments are UTF-8: C3 A9 is é, and E2 82 AC, used for the session's log file, is the
    // euro sign. Code page 1252 holds the euro sign as byte 80, where Latin-1 has a control
    // character, so a conversion that took the bytes for Latin-1 would pass on é but fail on the
    // euro sign.
    machine.Setup({"reg", "set", kGlobalLoggerKey, "FileName", "REG_SZ", "C:\\\xC3\xA9.etl"});
    // A subkey name that is no GUID is reported as it stands, without a driver name. Only Level is
    // set, which is why the text below ends in "no flags".
    machine.Setup({"reg", "set", kGlobalLoggerKey + "\\\xC3\xA9", "Level", "REG_DWORD", "4"});
    machine.Setup({"session", "start", kvelSession, "--log-file", "C:\\caf\xC3\xA9\xE2\x82\xAC.etl"});

    const json status = json::parse(Status(machine, true));
    EXPECT_EQ(status["drivers"][1]["logFileName"], "C:\\caf\xC3\xA9\xE2\x82\xAC.etl");
    const json& registry = status["globalLogger"]["registry"];
    EXPECT_EQ(registry["values"]["FileName"]["data"], "C:\\\xC3\xA9.etl");
    ASSERT_EQ(registry["providers"].size(), 1u);
    EXPECT_EQ(registry["providers"][0]["key"], "\xC3\xA9");

    const std::string text = Status(machine, false);
    for (const std::string line :
         {"  log file: C:\\caf\xC3\xA9\xE2\x82\xAC.etl\n", "  FileName: C:\\\xC3\xA9.etl\n",
          "  provider \xC3\xA9: level 4 (TRACE_LEVEL_INFORMATION), no flags\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

// A machine made before the machine kept key times and boots opens as it is; its keys' times are known once
// they are next written.
TEST(Status, AMachineMadeBeforeKeyTimesAndBootsOpensAsItIs) {
    const e2e::Machine machine;
    // Enabling and booting come first, so there really was a write time and a boot to forget when
    // the tables are dropped.
    Ctl(machine, {"gl", "enable", "kvel"});
    machine.Setup({"boot"});
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open((machine.MachineDir() / "machine.db").c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, "DROP TABLE key_times; DROP TABLE boots", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(handle);
    // Closed before brisquel-ctl opens the same database file.
    sqlite3_close(handle);

    json status = json::parse(Status(machine, true));
    // Armed comes from the Start value, which is still in the registry; only the time of its
    // writing is gone, so the text line ends without "since".
    EXPECT_EQ(status["globalLogger"]["armed"], true);
    EXPECT_TRUE(status["globalLogger"]["registry"]["lastWriteTime"].is_null());
    EXPECT_TRUE(status["globalLogger"]["lastBoot"]["time"].is_null());
    EXPECT_NE(Status(machine, false).find("  armed: Start is 1\n"), std::string::npos);

    // A write of some other value is enough to give the key a time again. Start stays 1, so the
    // following boot runs the session and is recorded.
    machine.Setup({"reg", "set", kGlobalLoggerKey, "FlushTimer", "REG_DWORD", "3"});
    machine.Setup({"boot"});
    status = json::parse(Status(machine, true));
    EXPECT_FALSE(status["globalLogger"]["registry"]["lastWriteTime"].is_null());
    EXPECT_EQ(status["globalLogger"]["lastBoot"]["globalLoggerRan"], true);
}

// A damaged database is reported as the other commands report it: one line and status 1.
TEST(Status, ADamagedMachineIsReportedNotAborted) {
    const e2e::Machine machine;
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open((machine.MachineDir() / "machine.db").c_str(), &handle), SQLITE_OK);
    // Takes away a column of a table that both status and start need, so their queries fail
    // although the file is still a valid database.
    EXPECT_EQ(sqlite3_exec(handle, "ALTER TABLE sessions DROP COLUMN flags", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(handle);
    sqlite3_close(handle);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status"}, {"status", "--json"}, {"start", "kvel"}}) {
        // Calls RunCtl directly, since the Status helper expects exit status 0 and an empty
        // standard error.
        const e2e::ProcessResult run = ctltest::RunCtl(machine, args);
        EXPECT_EQ(run.exitCode, 1) << args.back() << ": " << run.err;
        EXPECT_TRUE(run.err.starts_with("brisquel-ctl: ")) << run.err;
        // The first line break is also the last character, so there is exactly one line. The check
        // above is needed with it: for empty output both sides would be npos and compare equal.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

} // namespace
