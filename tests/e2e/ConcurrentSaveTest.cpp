// Several copies of the program saving and loading one configuration file at once: every save and every load
// succeeds, the file always holds a whole file, and no file of a save is left behind.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"

namespace {

constexpr int kRuns = 4;
constexpr int kRounds = 40;

TEST(ConcurrentSaves, EverySaveAndLoadOfOneFileSucceeds) {
    e2e::Machine machine;
    machine.Setup({"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel", "ENG_LEVEL",
                   "REG_SZ", "1"});
    // Each run ticks a box of its own so that the copies write different files; a load that read half a
    // file would say the file is not for this driver.
    const char* const boxes[kRuns] = {"1049", "1285", "1281", "1024"}; // boxes of the Orvalund page
    std::vector<std::future<e2e::ProcessResult>> runs;
    for (int run = 0; run < kRuns; ++run) {
        std::string script = std::string("click ") + boxes[run] + "\n";
        for (int round = 0; round < kRounds; ++round)
            script += "file \"C:\\\\Shared.bqc\"\nmenu 1014\nfile \"C:\\\\Shared.bqc\"\nmenu 1011\n";
        runs.push_back(std::async(std::launch::async, [&machine, script] { return machine.Run(script); }));
    }
    for (auto& run : runs) {
        const e2e::ProcessResult result = run.get();
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(result.out.find("message "), std::string::npos) << result.out;
    }
    EXPECT_EQ(machine.FileSize("C:\\Shared.bqc"), 1600u);
    for (const std::string& file : machine.Files())
        EXPECT_FALSE(file.ends_with(".tmp")) << file;
}

} // namespace
