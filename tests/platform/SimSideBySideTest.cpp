// Several processes on one machine at the same time, and processes killed in the middle of their writes: no
// change is lost, no call is refused, and what a killed process committed stays.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/platform/SimFixture.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kShared = "HKEY_LOCAL_MACHINE\\Software\\Shared";

std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Waits for a child with a bound; kills it when the bound passes. Its exit status, or -1.
int WaitFor(pid_t child, std::chrono::seconds bound) {
    const auto deadline = Clock::now() + bound;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SimSideBySideTest : public simtest::SimMachineTest {};

// brisquel-sim loops of registry values and sessions, brisquel-script runs of the real program and processes
// making platform calls, all on one machine at once.
TEST_F(SimSideBySideTest, ProcessesWritingOneMachineAtOnceLoseAndRefuseNothing) {
    constexpr int kValues = 40;
    constexpr int kCalls = 150;
    constexpr int kScriptRuns = 4;
    const fs::path cases = BRISQUEL_E2E_CASES_DIR;
    M().SetValue("HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel", "ENG_LEVEL",
                 sim::RegString("1"));
    M().AddFault({"RegQueryValueEx", 5, "Software\\Shared\\c", 1000000000, std::nullopt, 0}); // counts only

    const std::vector<pid_t> children = simtest::ForkSharedWriters("c", kCalls, true);

    const std::string sim = Quote(BRISQUEL_SIM_PATH) + " --machine " + Quote(dir_.string());
    std::string command;
    for (int loop = 0; loop < 3; ++loop) {
        const std::string l = std::to_string(loop);
        command += "(for i in $(seq " + std::to_string(kValues) + "); do " + sim + " reg set " +
                   Quote(kShared) + " s" + l + "_$i REG_SZ $i && " + sim + " session start S" + l +
                   " --log-file 'C:\\S" + l + ".etl' && " + sim + " session stop S" + l +
                   " || exit 1; done) & ";
    }
    const fs::path out = dir_.string() + ".transcript";
    // each run starts without the configuration files the run before saved at its end
    const std::string configs = Quote((dir_ / "drive_c/Program Files/Harlune/Brisquel").string()) + "/*.bqc";
    command += "(for r in $(seq " + std::to_string(kScriptRuns) + "); do rm -f " + configs + " && " +
               Quote(BRISQUEL_SCRIPT_PATH) + " --machine " + Quote(dir_.string()) + " " +
               Quote((cases / "kvel-start-apply-stop/script").string()) + " > " + Quote(out.string()) +
               " && cmp -s " + Quote(out.string()) + " " +
               Quote((cases / "kvel-start-apply-stop/transcript").string()) + " || exit 1; done) & ";
    command += "for job in $(jobs -p); do wait $job || exit 1; done";
    EXPECT_EQ(std::system(("bash -c " + Quote(command)).c_str()), 0);
    for (const pid_t pid : children)
        EXPECT_EQ(WaitFor(pid, std::chrono::seconds(300)), 0);
    fs::remove(out);

    for (int child = 0; child < 2; ++child) {
        for (int i = 0; i < kCalls; ++i)
            EXPECT_EQ(M().Value(kShared, "c" + std::to_string(child) + "_" + std::to_string(i)),
                      sim::RegDword(static_cast<std::uint32_t>(i)));
    }
    for (int loop = 0; loop < 3; ++loop) {
        for (int i = 1; i <= kValues; ++i)
            EXPECT_EQ(M().Value(kShared, "s" + std::to_string(loop) + "_" + std::to_string(i)),
                      sim::RegString(std::to_string(i)));
    }
    EXPECT_TRUE(M().Sessions().empty());
    EXPECT_EQ(M().Faults().at(0).seen, 2u * kCalls);
}

// A writer killed at any moment keeps every change it was told was made, and the count of a fault stays with
// the call it counted: both are in the same transaction.
TEST_F(SimSideBySideTest, AKilledWriterLosesNothingItCommitted) {
    M().AddFault({"RegSetValueEx", 5, "\\Killed\\", 1000000000, std::nullopt, 0}); // counts only
    int confirmations[2];
    ASSERT_EQ(::pipe(confirmations), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(confirmations[0]);
        RegKeyHandle key = 0;
        if (RegCreateKeyEx(kHKeyLocalMachine, "Software\\Killed", 0, kKeyAllAccess, &key) != 0)
            ::_exit(1);
        for (std::uint32_t i = 0;; ++i) {
            if (RegSetValueEx(key, "v" + std::to_string(i), kRegDword, &i, 4) != 0)
                ::_exit(1);
            if (::write(confirmations[1], &i, sizeof i) != sizeof i)
                ::_exit(1);
        }
    }
    ::close(confirmations[1]);
    std::uint32_t confirmed = 0;
    std::uint32_t i = 0;
    while (confirmed < 300 && ::read(confirmations[0], &i, sizeof i) == sizeof i)
        confirmed = i + 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    while (::read(confirmations[0], &i, sizeof i) == sizeof i)
        confirmed = i + 1;
    ::close(confirmations[0]);
    ASSERT_GE(confirmed, 300u);

    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Killed";
    std::uint32_t present = 0;
    while (M().Value(key, "v" + std::to_string(present)))
        ++present;
    EXPECT_TRUE(present == confirmed || present == confirmed + 1) << present << " of " << confirmed;
    EXPECT_FALSE(M().Value(key, "v" + std::to_string(present + 1)));
    EXPECT_EQ(M().Faults().at(0).seen, present);

    // the machine goes on as before
    M().SetValue(key, "after", sim::RegDword(1));
    EXPECT_EQ(M().Value(key, "after"), sim::RegDword(1));
}

// An import killed in the middle of its one transaction leaves all of the file or none of it.
TEST_F(SimSideBySideTest, AKilledImportLeavesAllOrNothing) {
    constexpr int kKeys = 400;
    const fs::path file = dir_.string() + ".reg";
    {
        std::ofstream out(file);
        out << "REGEDIT4\n";
        for (int k = 0; k < kKeys; ++k) {
            out << "\n[HKEY_LOCAL_MACHINE\\Software\\Import\\K" << k << "]\n";
            for (int v = 0; v < 100; ++v)
                out << "\"Value" << v << "\"=\"" << std::string(40, 'x') << "\"\n";
        }
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(BRISQUEL_SIM_PATH, "brisquel-sim", "--machine", dir_.c_str(), "reg", "import", file.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // killed once its transaction has written a good part of the log, or wherever it is after the bound
    const fs::path log = dir_ / "machine.db-wal";
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    struct stat info {};
    while (Clock::now() < deadline && (::stat(log.c_str(), &info) != 0 || info.st_size < (1 << 20)) &&
           ::waitpid(child, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    fs::remove(file);

    std::size_t keys = 0;
    for (const auto& name : M().Keys())
        keys += name.starts_with("HKEY_LOCAL_MACHINE\\Software\\Import\\K");
    EXPECT_TRUE(keys == 0 || keys == kKeys) << keys;
    EXPECT_EQ(M().Value("HKEY_LOCAL_MACHINE\\Software\\Import\\K" + std::to_string(kKeys - 1), "Value99")
                  .has_value(),
              keys == kKeys);
    M().SetValue("HKEY_LOCAL_MACHINE\\Software\\After", "a", sim::RegDword(1));
    EXPECT_EQ(M().Value("HKEY_LOCAL_MACHINE\\Software\\After", "a"), sim::RegDword(1));
}

} // namespace
