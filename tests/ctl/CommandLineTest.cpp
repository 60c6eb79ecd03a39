// brisquel-ctl's command line: usage errors, the machine to act on, configuration files that cannot be used
// and a user without administrator rights. None of these may change the machine.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/ctl/CtlRun.h"
#include "tests/e2e/ProgramRun.h"

namespace {

// Paths as the simulated machine sees them, not the host. The Kvel file is never written here,
// because it only appears in a command line that is refused for its option.
const std::string kKvelFile = "C:\\Support\\Kvel.bqc";
const std::string kTorseyFile = "C:\\Support\\Torsey.bqc";

struct UsageCase {
    std::vector<std::string> args;
    const char* says; // in the error output
};

TEST(CommandLine, UsageErrorsExitTwoAndTouchNothing) {
    const e2e::Machine machine;
    // The whole state is taken once before the loop and compared once after it, so a change made
    // by any of the refused commands fails the test.
    const nlohmann::json before = machine.Show();
    const UsageCase cases[] = {
        {{}, "subcommand"},
        {{"frobnicate"},
         "unknown command \"frobnicate\"; COMMAND is one of status | start | apply | stop | gl"},
        {{"start"}, "DRIVER"},
        {{"start", "foo"}, "unknown driver \"foo\"; DRIVER is one of orvalund | kvel | torsey"},
        {{"stop", "kvel", "--config", kKvelFile}, "--config"},
        {{"apply", "kvel"}, "--config"},
        {{"start", "kvel", "--config", ""}, "--config needs a file name"},
        {{"gl"}, "subcommand"},
        {{"gl", "frob"}, "unknown command \"frob\"; gl takes one of enable | disable"},
        {{"gl", "enable"}, "DRIVER"},
        {{"gl", "disable", "kvel"}, "kvel"},
        {{"status", "--yaml"}, "--yaml"},
    };
    for (const UsageCase& c : cases) {
        // RunCtl puts --machine in front, so the first case, with no arguments of its own, still
        // names a machine and fails for want of a subcommand.
        const e2e::ProcessResult run = ctltest::RunCtl(machine, c.args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(c.args);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << ::testing::PrintToString(c.args) << run.err;
        // the parser's own texts too begin with the tool's name
        EXPECT_EQ(run.err.rfind("brisquel-ctl: ", 0), 0u) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(machine.Show(), before);
}

// A message echoes at most 200 characters of what it was given, whatever the tool and the argument.
TEST(CommandLine, LongArgumentsAreEchoedCut) {
    const e2e::Machine machine;
    const std::string huge(100'000, 'z');
    // The first element is the program to run, the rest are its arguments. Two tools share the
    // table because the limit holds for both.
    const std::vector<std::string> runs[] = {
        {BRISQUEL_CTL_PATH, "start", huge},
        {BRISQUEL_CTL_PATH, huge},
        {BRISQUEL_CTL_PATH, "status", huge},
        {BRISQUEL_CTL_PATH, "start", "kvel", "--config", "C:\\" + huge},
        {BRISQUEL_SIM_PATH, "reg", "set", huge, "v", "REG_SZ", "x"},
        {BRISQUEL_SIM_PATH, "fault", "set", huge, "5"},
        {BRISQUEL_SIM_PATH, "session", "stop", huge},
        {BRISQUEL_SIM_PATH, "show", huge},
    };
    const e2e::RunFolder folder(::testing::TempDir());
    for (const std::vector<std::string>& run : runs) {
        // The machine option goes in front of the row's own arguments; begin() + 1 leaves out the
        // program's path, which is passed separately.
        std::vector<std::string> args{"--machine", machine.MachineDir().string()};
        args.insert(args.end(), run.begin() + 1, run.end());
        const e2e::ProcessResult result = e2e::RunProcess(run.front(), args, folder);
        // Either failure status will do: the table mixes arguments refused as usage errors (2)
        // with operations that fail (1). Only the first 20 characters are printed, or a failure
        // would print 100,000.
        EXPECT_GE(result.exitCode, 1) << run[1].substr(0, 20);
        EXPECT_LE(result.exitCode, 2) << run[1].substr(0, 20);
        // A run of 201 would mean that more than 200 characters were echoed. The next check makes
        // sure the argument was echoed and cut, not just left out, and the last one bounds the
        // message as a whole.
        EXPECT_EQ(result.err.find(std::string(201, 'z')), std::string::npos) << result.err.substr(0, 400);
        EXPECT_NE(result.err.find("z..."), std::string::npos) << result.err.substr(0, 400);
        EXPECT_LT(result.err.size(), 600u) << result.err.substr(0, 400);
    }
}

// The cut never splits a character of a UTF-8 argument.
TEST(CommandLine, AnEchoIsCutBetweenCharacters) {
    const e2e::Machine machine;
    // One single-byte letter puts the two-byte characters at odd offsets, so a plain cut at 200
    // bytes would fall inside one: 1 + 99 * 2 = 199 bytes fit, and the 200th is the first half of
    // the next character.
    std::string accented = "a";
    for (int i = 0; i < 300; ++i)
        accented += "\xC3\xA9";
    const e2e::ProcessResult run = machine.Sim({"session", "stop", accented});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The expected echo is the "a" and 198 bytes, that is 99 whole accented characters, followed
    // directly by the dots. Half a character before the dots would make the search fail.
    EXPECT_NE(run.err.find("a" + accented.substr(1, 198) + "..."), std::string::npos) << run.err;
}

TEST(CommandLine, HelpListsTheCommandsAndTheDrivers) {
    // Help has to work with no machine named, neither by option nor by environment.
    const e2e::ProcessResult run = ctltest::RunCtlWith({"--help"}, {});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* word :
         {"status", "start", "apply", "stop", "gl", "orvalund | kvel | torsey", "--machine"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    // The machine "x" is not one the test has set up; the help of a subcommand must still come
    // with status 0.
    const e2e::ProcessResult glHelp = ctltest::RunCtlWith({"--machine", "x", "gl", "--help"}, {});
    EXPECT_EQ(glHelp.exitCode, 0);
    EXPECT_NE(glHelp.out.find("enable"), std::string::npos) << glHelp.out;
    EXPECT_NE(glHelp.out.find("disable"), std::string::npos) << glHelp.out;
}

TEST(CommandLine, TheMachineComesFromTheOptionOrTheEnvironment) {
    const e2e::Machine machine;
    const std::string dir = machine.MachineDir().string();

    // With neither the option nor the variable it is a usage error (2), whose text has to name the
    // option that is lacking.
    const e2e::ProcessResult none = ctltest::RunCtlWith({"status"}, {});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("--machine"), std::string::npos) << none.err;

    // The driver's name is in capitals here, so this run also shows that its case does not matter.
    // The one session found afterwards proves that the machine named by the variable was the one
    // acted on.
    const e2e::ProcessResult fromEnvironment =
        ctltest::RunCtlWith({"start", "KVEL"}, {"BRISQUEL_MACHINE=" + dir});
    EXPECT_EQ(fromEnvironment.exitCode, 0) << fromEnvironment.err;
    EXPECT_EQ(machine.Show()["sessions"].size(), 1u);

    // A machine that is named but does not exist is a failure (1), not a usage error (2).
    const e2e::ProcessResult missing = ctltest::RunCtlWith({"--machine", dir + "-missing", "status"}, {});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("brisquel-ctl: "), std::string::npos) << missing.err;
}

struct FileCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<const char*> says; // lines of the error output
};

TEST(CommandLine, AFileThatCannotBeLoadedStopsTheOperation) {
    const e2e::Machine machine;
    const core::DriverEntry& torsey = core::DriverByIndex(core::kTorseyIndex);
    ctltest::WriteConfigFile(machine, kTorseyFile, torsey, std::string(torsey.defaultTraceOptions),
                             std::string(core::kGlobalLoggerDefaultOptions));
    // Version 1 of the Orvalund file, whose format is at version 2.
    ctltest::WriteConfigFile(machine, "C:\\Support\\Old.bqc", torsey, "", "");
    // The file is made as a Torsey file and then gets another header. replace() takes out 18
    // characters and puts in 20, so the text behind the header moves along by two and none of it
    // is overwritten.
    std::string old = e2e::ReadText(machine.MachineDir() / "drive_c/Support/Old.bqc");
    old.replace(0, 18, "[HBC - ORVALUND - 1]");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the tool opens it.
    std::ofstream(machine.MachineDir() / "drive_c/Support/Old.bqc", std::ios::binary) << old;

    const FileCase cases[] = {
        {"missing",
         {"start", "kvel", "--config", "C:\\Support\\Missing.bqc"},
         {"Load Settings...: Failed to open the file\n",
          "brisquel-ctl: start kvel: not done, the configuration file C:\\Support\\Missing.bqc was not "
          "loaded\n"}},
        {"another driver's",
         {"gl", "enable", "kvel", "--config", kTorseyFile},
         {"Load Settings ...: This configuration file is not intended for this driver!\n",
          "brisquel-ctl: gl enable kvel: not done, the configuration file C:\\Support\\Torsey.bqc was not "
          "loaded\n"}},
        {"another version",
         {"start", "orvalund", "--config", "C:\\Support\\Old.bqc"},
         {"Load Settings ...: This version of the selected configuration file is not compatible with this "
          "application!\n"}},
        {"a host path",
         {"start", "torsey", "--config", "/tmp/Torsey.bqc"},
         {"Windows path: C:\\Support\\Kvel.bqc is "}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const e2e::ProcessResult run = ctltest::RunCtl(machine, c.args);
        EXPECT_EQ(run.exitCode, 1);
        // Each text is looked for on its own, so other output may stand between them and their
        // order is not checked.
        for (const char* line : c.says)
            EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const nlohmann::json after = machine.Show();
    // Looked at once after the loop: one session started by any of the cases would show here.
    EXPECT_EQ(after["sessions"].size(), 0u);
    EXPECT_EQ(after["registry"].size(), 1u) << after["registry"]; // only the program key of the start-up
}

TEST(CommandLine, WithoutAdministratorRightsItSaysSoAndDoesNothing) {
    // The option makes a machine whose user is no administrator, and even status, which only
    // reads, is refused on it.
    const e2e::Machine machine({"--no-admin"});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"start", "kvel"}, std::vector<std::string>{"gl", "disable"},
          std::vector<std::string>{"status"}}) {
        const e2e::ProcessResult run = ctltest::RunCtl(machine, args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err,
                  "brisquel-ctl: administrator rights are needed; run it from an elevated command prompt\n");
        EXPECT_EQ(run.out, "");
    }
    // No key at all, not even the one the program writes at its start: the refusal has to come
    // before that.
    EXPECT_EQ(machine.Show()["registry"].size(), 0u);
}

} // namespace
