// The desktop program's messages about the machine under it, as brisquel-qt-script shows them on the real
// widgets: a machine this user may not write, a missing or damaged one, a new one.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Plays script on the folder with the desktop backend; as another user than root when this is root (root
// may write any file), so that a file's rights count.
e2e::ProcessResult PlayAsUser(const fs::path& parent, const fs::path& folder, const std::string& script) {
    const e2e::RunFolder run(parent);
    fs::permissions(run.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path scriptPath = run.Path() / "script.txt";
    std::ofstream(scriptPath, std::ios::binary) << script;
    fs::permissions(scriptPath, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen", "HOME=" + run.Path().string(),
                                               "PATH=/usr/bin:/bin"};
    if (::geteuid() == 0) {
        return e2e::RunProcess("/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", BRISQUEL_E2E_RUNNER,
                                "--machine", folder.string(), scriptPath.string()},
                               run, environment);
    }
    return e2e::RunProcess(BRISQUEL_E2E_RUNNER, {"--machine", folder.string(), scriptPath.string()}, run,
                           environment);
}

// The machine's folder and everything in it handed to the user the runner runs as (when this is root).
void HandOver(const fs::path& root) {
    const auto set = [](const fs::path& path) {
        if (::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) != 0) {
            ADD_FAILURE() << "cannot hand " << path << " over";
        }
    };
    set(root);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        set(entry.path());
    }
}

constexpr char kProgramKey[] = "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel";

// A machine whose database this user may not write: the Start says so (and gives no advice to make a new
// machine), and the program's own message about the refused start follows, as for a start Windows refused
// with status 5.
TEST(MachineMessage, AMachineThisUserMayNotWriteIsReportedAsSuch) {
    e2e::Machine refusing;
    refusing.Setup({"reg", "set", kProgramKey, "ENG_LEVEL", "REG_SZ", "1"});
    refusing.Setup({"fault", "set", "StartTrace", "5"});
    const e2e::ProcessResult refused = refusing.Run("menu 32777\n");
    const std::size_t failureAt = refused.out.find("message error");
    ASSERT_NE(failureAt, std::string::npos) << refused.out;
    const std::string failure = refused.out.substr(failureAt, refused.out.find('\n', failureAt) - failureAt);

    for (const bool folderToo : {false, true}) {
        SCOPED_TRACE(folderToo ? "the folder and the database" : "the database");
        e2e::Machine machine;
        machine.Setup({"reg", "set", kProgramKey, "ENG_LEVEL", "REG_SZ", "1"});
        const fs::path parent = machine.MachineDir().parent_path();
        fs::permissions(parent, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        HandOver(machine.MachineDir());
        fs::permissions(machine.MachineDir() / "machine.db", fs::perms::owner_write,
                        fs::perm_options::remove);
        if (folderToo) {
            fs::permissions(machine.MachineDir(), fs::perms::owner_write, fs::perm_options::remove);
        }

        const e2e::ProcessResult run = PlayAsUser(parent, machine.MachineDir(), "menu 32777\n");
        fs::permissions(machine.MachineDir(), fs::perms::owner_write, fs::perm_options::add);

        const std::string notice = "message error \"Harlune Brisquel\" \"The simulated Windows machine in " +
                                   machine.MachineDir().string() +
                                   " cannot be written by this user (machine.db: attempt to write a readonly "
                                   "database).";
        EXPECT_EQ(Count(run.out, notice), 1u) << run.out << run.err;
        EXPECT_EQ(run.out.find("init"), std::string::npos) << "no advice to make a new machine: " << run.out;
        // Whether a machine in a folder this user may not write can still be read depends on its write-ahead
        // log files being there; when it cannot, the program ends at once (status 1).
        if (!folderToo || run.exitCode == 0) {
            const std::size_t noticeAt = run.out.find(notice);
            ASSERT_NE(noticeAt, std::string::npos);
            EXPECT_NE(run.out.find(failure, noticeAt), std::string::npos) << run.out;
            EXPECT_EQ(run.exitCode, 0) << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.err;
        }
    }
}

// A folder that holds no machine, and a database that is not one: the command that makes a new machine is
// given once, with the folder quoted and brisquel-sim by its path.
TEST(MachineMessage, AMissingOrDamagedMachineGetsTheCommandThatMakesANewOneOnce) {
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "missing");
        e2e::Machine machine;
        const fs::path folder = machine.MachineDir().parent_path() / "the machine";
        fs::create_directories(folder);
        std::ofstream(folder / (damaged ? "machine.db" : "notes.txt"), std::ios::binary)
            << "not a database at all, but long enough to be read as one's header ......................";

        const e2e::RunFolder files(machine.MachineDir().parent_path());
        std::ofstream(files.Path() / "script.txt", std::ios::binary) << "";
        const e2e::ProcessResult run =
            e2e::RunProcess(BRISQUEL_E2E_RUNNER,
                            {"--machine", folder.string(), (files.Path() / "script.txt").string()}, files);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const std::string command =
            std::string(BRISQUEL_SIM_PATH) + " --machine \\\"" + folder.string() + "\\\" init";
        EXPECT_EQ(Count(run.out, "init"), 1u) << run.out;
        EXPECT_NE(run.out.find(command), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(folder.string() + (damaged ? "/machine.db" : " holds no machine")),
                  std::string::npos)
            << run.out;
    }
}

TEST(MachineMessage, TheNoteAboutANewMachineCarriesTheProgramsCaption) {
    e2e::Machine machine;
    const fs::path folder = machine.MachineDir().parent_path() / "new";
    const e2e::RunFolder run(machine.MachineDir().parent_path());
    const fs::path script = run.Path() / "script.txt";
    std::ofstream(script, std::ios::binary) << "";
    const e2e::ProcessResult result =
        e2e::RunProcess(BRISQUEL_E2E_RUNNER, {"--machine", folder.string(), script.string()}, run);
    EXPECT_EQ(
        result.out.rfind("message information \"Harlune Brisquel\" \"A new simulated Windows machine was "
                         "made in\\n" +
                             folder.string(),
                         0),
        0u)
        << result.out;
    EXPECT_TRUE(fs::exists(folder / "machine.db"));
}

} // namespace
