// brisquel-ctl status: what it reports agrees with the machine, as text and as JSON, and reading it changes
// nothing.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/ctl/CtlRun.h"
#include "tests/e2e/ProgramRun.h"

namespace {

using nlohmann::json;

const std::string kGlobalLoggerKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";
const std::string kKvelGuid = "E780CD10-DAAE-4CA0-A080-65371D9A8B4C";

std::string Status(const e2e::Machine& machine, bool asJson) {
    const nlohmann::json before = machine.Show();
    const e2e::ProcessResult run = ctltest::RunCtl(
        machine, asJson ? std::vector<std::string>{"status", "--json"} : std::vector<std::string>{"status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(machine.Show(), before); // status changes nothing, not even the program key
    return run.out;
}

void Ctl(const e2e::Machine& machine, const std::vector<std::string>& args) {
    const e2e::ProcessResult run = ctltest::RunCtl(machine, args);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
}

TEST(Status, FreshMachine) {
    const e2e::Machine machine;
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
    ctltest::WriteConfigFile(machine, "C:\\Support\\Kvel.bqc", kvel,
                             "1*0*TRACE_LEVEL_WARNING*0*0*0*0*0*1*5*1*64*0*512*0*512*C:\\KvelSupport.etl*",
                             "TRACE_LEVEL_CRITICAL*1*0*0*1*1*7*C:\\SupportGlobal.etl*");
    ctltest::WriteConfigFile(machine, "C:\\Support\\Torsey.bqc", torsey,
                             std::string(torsey.defaultTraceOptions),
                             "TRACE_LEVEL_ERROR*0*0*0*0*0*2*C:\\Boot.etl*");
    Ctl(machine, {"start", "kvel", "--config", "C:\\Support\\Kvel.bqc"});
    Ctl(machine, {"apply", "kvel", "--config", "C:\\Support\\Kvel.bqc"});
    Ctl(machine, {"gl", "enable", "torsey", "--config", "C:\\Support\\Torsey.bqc"});

    json shown = machine.Show();
    ASSERT_EQ(shown["sessions"].size(), 1u);
    json& session = shown["sessions"][0];
    ASSERT_EQ(session["providers"].size(), 1u);
    const std::uint32_t flags = session["providers"][0]["flags"];
    EXPECT_NE(flags, 0u);

    json status = json::parse(Status(machine, true));
    ASSERT_EQ(status["drivers"].size(), 3u);
    json& kvelStatus = status["drivers"][1];
    EXPECT_EQ(kvelStatus["running"], true);
    EXPECT_EQ(kvelStatus["logFileName"], session["logFileName"]);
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
        EXPECT_EQ(provider["Level"], (json{{"type", "REG_DWORD"}, {"data", 2}}));
        json expected = shown["registry"][kGlobalLoggerKey + "\\" + provider["key"].get<std::string>()];
        expected.update({{"key", provider["key"]}, {"driver", "torsey"}});
        EXPECT_EQ(provider, expected);
    }

    const std::string text = Status(machine, false);
    char flagsText[16];
    std::snprintf(flagsText, sizeof flagsText, "0x%X", flags);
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

// Windows paths and registry names with accented letters are ordinary (user names, localized folders): the
// machine holds them in code page 1252, the report gives them in UTF-8, as text and as JSON.
TEST(Status, TextsOutsideAsciiAreReportedInUtf8) {
    const e2e::Machine machine;
    const std::string kvelSession(core::DriverByIndex(core::kKvelIndex).sessionName);
    machine.Setup({"reg", "set", kGlobalLoggerKey, "FileName", "REG_SZ", "C:\\\xC3\xA9.etl"});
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

// A damaged database is reported as the other commands report it: one line and status 1.
TEST(Status, ADamagedMachineIsReportedNotAborted) {
    const e2e::Machine machine;
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open((machine.MachineDir() / "machine.db").c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, "ALTER TABLE sessions DROP COLUMN flags", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(handle);
    sqlite3_close(handle);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status"}, {"status", "--json"}, {"start", "kvel"}}) {
        const e2e::ProcessResult run = ctltest::RunCtl(machine, args);
        EXPECT_EQ(run.exitCode, 1) << args.back() << ": " << run.err;
        EXPECT_TRUE(run.err.starts_with("brisquel-ctl: ")) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

} // namespace
