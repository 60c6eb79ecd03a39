// What the tools leave in a machine's folder: once the last process has ended, machine.db holds every change
// and no write-ahead log (-wal) or its index (-shm) is left; brisquel-sim copy copies a machine that is in
// use.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/ctl/CtlRun.h"
#include "tests/e2e/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> LogFiles(const e2e::Machine& machine) {
    std::vector<std::string> left;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (fs::exists(machine.MachineDir() / ("machine.db" + std::string(suffix))))
            left.push_back(suffix);
    }
    return left;
}

TEST(MachineFiles, NoWriteAheadLogIsLeftOnceEveryToolHasEnded) {
    const e2e::Machine machine;
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel";
    const struct {
        const char* what;
        std::function<e2e::ProcessResult()> run;
        int exitCode;
    } runs[] = {
        {"brisquel-sim reg set",
         [&] {
             return machine.Sim({"reg", "set", key, "ENG_LEVEL", "REG_SZ", "1"});
         },
         0},
        {"brisquel-sim refusing",
         [&] {
             return machine.Sim({"session", "stop", "Missing"});
         },
         1},
        {"brisquel-script", [&] { return machine.Run("tab \"Quillmount Kvel\"\n"); }, 0},
        {"brisquel-script with an error", [&] { return machine.Run("click 999999\n"); }, 2},
        {"brisquel-ctl start",
         [&] {
             return ctltest::RunCtl(machine, {"start", "kvel"});
         },
         0},
        {"brisquel-ctl refusing",
         [&] {
             return ctltest::RunCtl(machine, {"start", "kvel"});
         },
         1},
        {"brisquel-ctl status", [&] { return ctltest::RunCtl(machine, {"status"}); }, 0},
    };
    for (const auto& r : runs) {
        const e2e::ProcessResult result = r.run();
        EXPECT_EQ(result.exitCode, r.exitCode) << r.what << ": " << result.err;
        EXPECT_EQ(LogFiles(machine), std::vector<std::string>{}) << r.what;
    }
}

// While another process has the machine open, its latest changes may live in machine.db-wal only: a copy of
// machine.db alone misses them, brisquel-sim copy does not.
TEST(MachineFiles, CopyTakesTheChangesStillInTheLog) {
    const e2e::Machine machine;
    sqlite3* holder = nullptr; // another process's open connection, as a running program keeps
    ASSERT_EQ(sqlite3_open((machine.MachineDir() / "machine.db").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "SELECT count(*) FROM keys", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Copied";
    machine.Setup({"reg", "set", key, "v", "REG_DWORD", "7"});
    machine.Setup({"session", "start", "Outside", "--log-file", "C:\\Outside.etl"});

    const e2e::RunFolder folder(::testing::TempDir());
    const fs::path copy = folder.Path() / "copy";
    const e2e::ProcessResult run = machine.Sim({"copy", copy.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    sqlite3_close(holder);

    const e2e::ProcessResult shown =
        e2e::RunProcess(BRISQUEL_SIM_PATH, {"--machine", copy.string(), "show"}, folder);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(nlohmann::json::parse(shown.out), machine.Show());
    EXPECT_TRUE(fs::exists(copy / "drive_c" / "Outside.etl"));

    // into a folder that holds something already: refused, nothing changed there
    const e2e::ProcessResult again = machine.Sim({"copy", copy.string()});
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_NE(again.err.find("not an empty folder"), std::string::npos) << again.err;
}

} // namespace
