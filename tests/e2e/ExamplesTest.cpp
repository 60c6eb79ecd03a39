// What the worked runs leave on the machine, beside their transcripts (cases/).
#include <gtest/gtest.h>

#include "tests/e2e/ProgramRun.h"

namespace {

constexpr char kProgramKey[] = "Software\\Harlune Corporation\\Brisquel";
constexpr char kOrvalundDefault[] = "C:\\Program Files\\Harlune\\Brisquel\\OrvalundDef.bqc";
constexpr char kKvelDefault[] = "C:\\Program Files\\Harlune\\Brisquel\\QMKvelDef.bqc";

void SetAllPagesMode(const e2e::Machine& machine) {
    machine.Setup(
        {"reg", "set", std::string("HKEY_LOCAL_MACHINE\\") + kProgramKey, "ENG_LEVEL", "REG_SZ", "1"});
}

// The script ends without a stop command. Run waits for the program to end before Show starts
// brisquel-sim, so the session seen here is what the machine's folder still holds, not the state
// of a live program.
TEST(KvelStartApplyStop, AppliedSessionRunsUntilStopped) {
    e2e::Machine machine;
    SetAllPagesMode(machine);

    // Up to Apply: the session keeps running after the program ends.
    const e2e::ProcessResult run =
        machine.Run("tab \"Quillmount Kvel\"\nmenu 32777\nclick 1046\nclick 1273\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const nlohmann::json sessions = machine.Show()["sessions"];
    // Must be an ASSERT: the lines below index sessions[0], which an empty list does not have.
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]["name"], "HBC_QM_Kvel_Trace_Session");
    EXPECT_EQ(sessions[0]["logFileName"], "C:\\HarluneKvelTrace.etl");
    EXPECT_EQ(sessions[0]["logFileMode"], 16384);
    // The whole array is compared, so a second provider or an extra field fails too.
    EXPECT_EQ(sessions[0]["providers"],
              nlohmann::json::parse(
                  R"([{"guid": "E780CD10-DAAE-4CA0-A080-65371D9A8B4C", "level": 5, "flags": 16}])"));
}

// The same script plus menu 32778, which ends the session started by Apply.
TEST(KvelStartApplyStop, LeavesNoSessionAndTheShownPagesDefaultFiles) {
    e2e::Machine machine;
    SetAllPagesMode(machine);

    const e2e::ProcessResult run =
        machine.Run("tab \"Quillmount Kvel\"\nmenu 32777\nclick 1046\nclick 1273\nmenu 32778\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    EXPECT_TRUE(machine.Show()["sessions"].empty());
    EXPECT_EQ(machine.FileSize(kOrvalundDefault), 1600u);
    EXPECT_EQ(machine.FileSize(kKvelDefault), 1760u);
}

// ENG_LEVEL is not set beforehand here, and the empty script still starts and ends the program
// once.
TEST(NoDriver, WritesLevelZeroAndNoConfigurationFile) {
    e2e::Machine machine({"--drivers", "none"});

    const e2e::ProcessResult run = machine.Run("");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    EXPECT_EQ(machine.RegistryText(kProgramKey, "ENG_LEVEL"), "0");
    EXPECT_FALSE(machine.FileSize(kOrvalundDefault).has_value());
    // Looks at every file of the machine, so a configuration file saved under another name or
    // folder is caught as well.
    for (const std::string& file : machine.Files())
        EXPECT_EQ(file.find(".bqc"), std::string::npos) << file;
}

} // namespace
