// brisquel-ctl's results for scripts: every command's JSON object, "changed" from the machine's state before
// and after, --check foretelling exactly what the command then changes, and the advice about a session left
// over from an earlier run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ctl/CtlRun.h"
#include "tests/e2e/ProgramRun.h"

namespace {

using nlohmann::json;

struct JsonRun {
    int exitCode = 0;
    json result;
    std::string err;
};

JsonRun CtlJson(const e2e::Machine& machine, std::vector<std::string> args) {
    args.push_back("--json");
    const e2e::ProcessResult run = ctltest::RunCtl(machine, args);
    JsonRun parsed{run.exitCode, json(), run.err};
    try {
        parsed.result = json::parse(run.out);
    } catch (const json::exception& error) {
        ADD_FAILURE() << args.front() << ": no JSON object: " << error.what() << "\n" << run.out;
    }
    return parsed;
}

// Every start of the program writes the operating level when it is missing, a check's too.
void SetOperatingLevel(const e2e::Machine& machine) {
    machine.Setup({"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel", "ENG_LEVEL",
                   "REG_SZ", "0"});
}

void WriteConfigs(const e2e::Machine& machine) {
    SetOperatingLevel(machine);
    const core::DriverEntry& kvel = core::DriverByIndex(core::kKvelIndex);
    const core::DriverEntry& torsey = core::DriverByIndex(core::kTorseyIndex);
    ctltest::WriteConfigFile(machine, "C:\\Support\\Kvel.bqc", kvel,
                             "1*0*TRACE_LEVEL_WARNING*0*0*0*0*0*1*5*1*64*0*512*0*512*C:\\KvelSupport.etl*",
                             "TRACE_LEVEL_CRITICAL*1*0*0*1*1*7*C:\\SupportGlobal.etl*");
    ctltest::WriteConfigFile(machine, "C:\\Support\\Torsey.bqc", torsey,
                             std::string(torsey.defaultTraceOptions),
                             "TRACE_LEVEL_ERROR*0*0*0*0*0*2*C:\\Boot.etl*");
}

// Each command checked first, then run: the check changes nothing and names exactly the changes the run then
// makes; a second run of the same changes nothing and says so.
TEST(Result, CheckForetellsTheChangesOfTheRunAndARepeatChangesNothing) {
    const e2e::Machine machine;
    WriteConfigs(machine);
    const std::vector<std::vector<std::string>> commands = {
        {"start", "kvel", "--config", "C:\\Support\\Kvel.bqc"},
        {"apply", "kvel", "--config", "C:\\Support\\Kvel.bqc"},
        {"gl", "enable", "torsey", "--config", "C:\\Support\\Torsey.bqc"},
        {"gl", "enable", "kvel"},
        {"gl", "disable"},
        {"stop", "kvel"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front() + " " + command[1]);
        const json before = machine.Show();
        std::vector<std::string> checkArgs = command;
        checkArgs.push_back("--check");
        const JsonRun check = CtlJson(machine, checkArgs);
        EXPECT_EQ(check.exitCode, 0) << check.err;
        EXPECT_EQ(machine.Show(), before);
        EXPECT_EQ(check.result["check"], true);
        EXPECT_EQ(check.result["changed"], true);

        const JsonRun run = CtlJson(machine, command);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.result["ok"], true);
        EXPECT_EQ(run.result["exitStatus"], 0);
        EXPECT_EQ(run.result["changed"], true);
        EXPECT_EQ(run.result["changes"], check.result["changes"]);
        if (command.front() != "apply") { // a successful Apply shows no message
            ASSERT_FALSE(run.result["messages"].empty());
            EXPECT_EQ(run.result["messages"].back()["icon"], "information");
        }
    }
    // what is held already is no change: apply and gl enable of the same state again
    EXPECT_EQ(ctltest::RunCtl(machine, {"start", "kvel", "--config", "C:\\Support\\Kvel.bqc"}).exitCode, 0);
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"apply", "kvel", "--config", "C:\\Support\\Kvel.bqc"},
             {"gl", "enable", "torsey", "--config", "C:\\Support\\Torsey.bqc"}}) {
        EXPECT_EQ(CtlJson(machine, command).result["changed"], true) << command.front();
        const JsonRun again = CtlJson(machine, command);
        EXPECT_EQ(again.result["ok"], true) << command.front();
        EXPECT_EQ(again.result["changed"], false) << again.result;
        std::vector<std::string> checkArgs = command;
        checkArgs.push_back("--check");
        const JsonRun check = CtlJson(machine, checkArgs);
        EXPECT_EQ(check.result["changed"], false) << check.result;
        EXPECT_EQ(check.result["changes"], json::array());
    }
}

TEST(Result, RefusalsFailuresAndUsageErrorsAreResultsToo) {
    const e2e::Machine machine;
    SetOperatingLevel(machine);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* note; // the beginning of the first note
    };
    const Case cases[] = {
        {{"stop", "kvel"}, 1, "stop kvel: not done"},
        {{"apply", "kvel", "--config", "C:\\Missing.bqc", "--check"},
         1,
         "apply kvel: not done, the configuration"},
        {{"stop", "kvel", "--check"}, 1, "stop kvel: would not be done: its session does not run"},
        {{"start", "nodriver"}, 2, "unknown driver"},
        {{"stop"}, 2, "DRIVER is required"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.args.front() + " " + each.args.back());
        const json before = machine.Show();
        const JsonRun run = CtlJson(machine, each.args);
        EXPECT_EQ(run.exitCode, each.exitCode);
        EXPECT_EQ(run.result["exitStatus"], each.exitCode);
        EXPECT_EQ(run.result["ok"], false);
        EXPECT_EQ(run.result["changed"], false);
        ASSERT_FALSE(run.result["notes"].empty()) << run.result;
        EXPECT_TRUE(run.result["notes"][0].get<std::string>().starts_with(each.note)) << run.result;
        EXPECT_EQ(machine.Show(), before);
    }
}

// The call each operation depends on, failing: the result is a failure with the program's error message,
// never a success.
TEST(Result, AFailedCallIsAFailedResult) {
    const e2e::Machine machine;
    SetOperatingLevel(machine);
    WriteConfigs(machine);
    ASSERT_EQ(ctltest::RunCtl(machine, {"start", "kvel"}).exitCode, 0);
    ASSERT_EQ(ctltest::RunCtl(machine, {"gl", "enable", "kvel"}).exitCode, 0);
    struct Case {
        const char* call;
        const char* skip; // the calls that pass first: the page's query of its session at its start
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"StartTrace", "0", {"start", "torsey"}},
        {"EnableTrace", "0", {"apply", "kvel", "--config", "C:\\Support\\Kvel.bqc"}},
        {"ControlTrace", "1", {"stop", "kvel"}},
        {"RegSetValueEx", "0", {"gl", "enable", "torsey"}},
        {"RegDeleteKey", "0", {"gl", "disable"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.call);
        machine.Setup({"fault", "set", each.call, "5", "--skip", each.skip});
        const JsonRun failed = CtlJson(machine, each.args);
        machine.Setup({"fault", "clear"});
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.result["exitStatus"], 1);
        EXPECT_EQ(failed.result["ok"], false);
        ASSERT_FALSE(failed.result["messages"].empty()) << failed.result;
        EXPECT_EQ(failed.result["messages"].back()["icon"], "error") << failed.result;
        EXPECT_EQ(failed.err, "");
    }
}

// A session left running by an earlier run: the page's refusal as it is, then where the session writes, what
// it has written and lost, and how to stop it.
TEST(Result, AStartOnASessionLeftRunningSaysWhereItWritesAndHowToStopIt) {
    const e2e::Machine machine;
    WriteConfigs(machine);
    ASSERT_EQ(ctltest::RunCtl(machine, {"start", "kvel", "--config", "C:\\Support\\Kvel.bqc"}).exitCode, 0);
    ASSERT_EQ(ctltest::RunCtl(machine, {"apply", "kvel", "--config", "C:\\Support\\Kvel.bqc"}).exitCode, 0);
    machine.Setup({"drive", "kvel", "--events", "20000"});
    const json session = machine.Show()["sessions"][0];

    const e2e::ProcessResult run = ctltest::RunCtl(machine, {"start", "kvel"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Start Trace Logging: Quillmount Kvel trace session is already running ...\n"
                       "  Please use the Apply button to make any changes.\n");
    const std::string written = std::to_string(session["buffersWritten"].get<std::uint32_t>());
    EXPECT_EQ(run.err, "brisquel-ctl: start kvel: not done\n"
                       "brisquel-ctl: the session HBC_QM_Kvel_Trace_Session is left running: it writes "
                       "C:\\KvelSupport.etl, " +
                           std::to_string(session["logFileSize"].get<std::uint64_t>()) + " bytes so far; " +
                           written +
                           " buffers written, 0 events and 0 buffers lost\n"
                           "brisquel-ctl: to stop it: brisquel-ctl stop kvel; then start it again\n");
    EXPECT_NE(written, "0");
}

} // namespace
