// Paths and host entries that try to take the program's file calls out of the machine's drive, or to block
// them: every one is refused as Windows would refuse it, and nothing outside the machine changes.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/platform/SimFixture.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// The tests plant a bad path, link or FIFO, make the platform's file calls on it and compare the
// returned status. They then look at the host's file system directly, so a wrong effect shows even
// when the status is right. The fixture keeps a second folder beside the machine's own, with one
// known file as a marker. Write makes one open with its follow-up calls, and
// ExpectOutsideUntouched compares the marker folder afterwards.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class SimHostilePathsTest : public simtest::SimMachineTest {
protected:
    // The base SetUp has to run first, because it makes the machine and sets dir_, from which the
    // outside folder's name is built. That folder is a sibling of dir_, not a part of it. The
    // temporary stream closes at the end of its statement, so the marker's text is on disk before
    // a test starts.
    void SetUp() override {
        SimMachineTest::SetUp();
        outside_ = dir_.string() + "-outside";
        fs::create_directories(outside_);
        std::ofstream(outside_ / "secret.txt") << "outside";
    }
    // The base class removes only dir_, so the sibling folder must be removed here.
    void TearDown() override {
        fs::remove_all(outside_);
        SimMachineTest::TearDown();
    }
    // Returns the status of the open. Only a successful open goes on to write and close, so a call
    // with FileMode::Read suits only paths that must be refused.
    Status Write(const std::string& path, FileMode mode = FileMode::Write) {
        FileHandle file = 0;
        const Status status = FileOpen(path, mode, &file);
        if (status == kSuccess) {
            EXPECT_EQ(FileWrite(file, "written", 7), 0u);
            EXPECT_EQ(FileClose(file), 0u);
        } else {
            // The handle began as 0, so this shows that a refused open hands none out.
            EXPECT_EQ(file, 0u);
        }
        return status;
    }
    // The outside folder holds exactly its one file, unchanged.
    void ExpectOutsideUntouched(const std::string& what) {
        // The order of a directory listing is unspecified, but one expected name needs no sorting:
        // an added, renamed or missing file makes the vectors differ.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outside_))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"secret.txt"}) << what;
        EXPECT_EQ(ReadBytes(outside_ / "secret.txt"), "outside") << what;
    }

    fs::path outside_;
};

TEST_F(SimHostilePathsTest, PathsThatLeaveTheDriveAreRefused) {
    const std::string up = "..\\..\\..\\..\\..\\..\\..\\..\\";
    // From drive_c the way leads up to the machine's folder, up again to its parent and down, so
    // this is "../../" and the outside folder's name.
    const std::string relativeOut = fs::relative(outside_, dir_ / "drive_c").string();
    // Each path has one expected status, whichever call meets it. The string with a zero byte is
    // built with an explicit length, since a plain literal would end at the zero and lose the
    // steps up behind it.
    const struct {
        std::string path;
        Status expected;
    } cases[] = {
        {up + "x.txt", kErrorPathNotFound}, // relative, from the program's folder
        {"C:/../" + relativeOut + "/secret.txt", kErrorPathNotFound},
        {"C:\\Program Files\\..\\..\\x.txt", kErrorPathNotFound},
        {(outside_ / "secret.txt").string(), kErrorPathNotFound}, // an absolute host path
        {"\\\\?\\C:\\x.txt", kErrorPathNotFound},
        {"\\\\.\\C:\\x.txt", kErrorPathNotFound},
        {"\\\\?\\UNC\\server\\share\\x.txt", kErrorPathNotFound},
        {"\\\\server\\share\\x.txt", kErrorPathNotFound},
        {"//server/share/x.txt", kErrorPathNotFound},
        {"E:\\x.txt", kErrorPathNotFound},
        {"1:\\x.txt", 123},
        {"C:\\" + std::string(300, 'a'), 206},
        {"C:\\" +
             [] {
                 // Makes 6000 characters of one-letter folders: the whole path is very long while
                 // each name in it is short, unlike the single name of 300 characters above.
                 std::string deep;
                 for (int i = 0; i < 3000; ++i)
                     deep += "d\\";
                 return deep;
             }() +
             "x.txt",
         kErrorPathNotFound},
        {std::string("C:\\x\0..\\..\\y.txt", 17), 123},
        {"C:\\x.txt:stream", 123},
        {"C:\\CON", kErrorPathNotFound},
    };
    for (const auto& c : cases) {
        for (const FileMode mode : {FileMode::Write, FileMode::Append, FileMode::Read})
            EXPECT_EQ(Write(c.path, mode), c.expected) << c.path.substr(0, 60);
        EXPECT_EQ(FileRemove(c.path), c.expected) << c.path.substr(0, 60);
        // The bad path is tried as either argument. The other one is a well-formed name, so the
        // expected status has to come from the bad path.
        EXPECT_EQ(FileReplace(c.path, "C:\\nothing.txt"), c.expected) << c.path.substr(0, 60);
        EXPECT_EQ(FileReplace("C:\\nothing.txt", c.path), c.expected) << c.path.substr(0, 60);
        EXPECT_FALSE(M().HostPath(c.path)) << c.path.substr(0, 60);
    }
    ExpectOutsideUntouched("paths");
    // The refused calls must not leave a file inside the drive either.
    EXPECT_TRUE(M().Files().empty());
}

TEST_F(SimHostilePathsTest, SymbolicLinksAreNeverFollowed) {
    const fs::path drive = dir_ / "drive_c";
    fs::create_directory_symlink(outside_, drive / "Folder");
    fs::create_symlink(outside_ / "secret.txt", drive / "file.txt");
    // The target does not exist, so an open for writing that followed this link would create
    // new.txt outside.
    fs::create_symlink(outside_ / "new.txt", drive / "dangling.txt");
    fs::create_directories(drive / "Real");
    // This link lies below a real folder, so looking only at the first folder of a path would miss
    // it.
    fs::create_directory_symlink(outside_, drive / "Real" / "Deeper");
    std::ofstream(drive / "Real" / "plain.txt") << "inside";

    // each path as given and in another letter case, which takes the name-by-name way
    for (const std::string path :
         {"C:\\Folder\\secret.txt", "C:\\FOLDER\\secret.txt", "C:\\Folder\\new.txt", "C:\\file.txt",
          "C:\\FILE.TXT", "C:\\dangling.txt", "C:\\Real\\Deeper\\secret.txt", "C:\\real\\deeper\\x.txt"}) {
        for (const FileMode mode : {FileMode::Write, FileMode::Append, FileMode::Read})
            EXPECT_EQ(Write(path, mode), kErrorPathNotFound) << path;
        // The link itself must stay as well, which the is_symlink check below confirms for
        // file.txt.
        EXPECT_EQ(FileRemove(path), kErrorPathNotFound) << path;
        EXPECT_EQ(FileReplace(path, "C:\\Real\\plain.txt"), kErrorPathNotFound) << path;
        EXPECT_EQ(FileReplace("C:\\Real\\copy.txt", path), kErrorPathNotFound) << path;
        EXPECT_FALSE(M().HostPath(path)) << path;
    }
    EXPECT_TRUE(fs::is_symlink(drive / "file.txt"));
    EXPECT_FALSE(fs::exists(outside_ / "new.txt"));
    ExpectOutsideUntouched("links");
    EXPECT_EQ(ReadBytes(drive / "Real" / "plain.txt"), "inside");
    // Neither the links nor what lies behind them is listed, and the refused replacements left no
    // copy.txt.
    EXPECT_EQ(M().Files(), std::vector<std::string>{"C:\\Real\\plain.txt"});

    // Started sessions create their log files the same way.
    EXPECT_EQ(M().StartSession("S", "C:\\Folder\\log.etl"), kErrorPathNotFound);
    EXPECT_EQ(M().StartSession("S", "C:\\dangling.txt"), kErrorPathNotFound);
    // A refused start must not leave a session behind.
    EXPECT_FALSE(M().FindSession("S"));
    ExpectOutsideUntouched("log files");
}

TEST_F(SimHostilePathsTest, AFileWithAnotherLinkIsNeverOpened) {
    const fs::path inside = dir_ / "drive_c" / "linked.txt";
    // A hard link is an ordinary file under a second name, with no link to follow. Writing through
    // it would change the outside file's own bytes, so it needs a rule apart from the one for
    // symbolic links.
    fs::create_hard_link(outside_ / "secret.txt", inside);
    EXPECT_EQ(Write("C:\\linked.txt"), kErrorAccessDenied);
    EXPECT_EQ(Write("C:\\LINKED.txt", FileMode::Append), kErrorAccessDenied);
    EXPECT_EQ(M().StartSession("S", "C:\\linked.txt"), kErrorAccessDenied);
    EXPECT_FALSE(M().FindSession("S"));
    ExpectOutsideUntouched("hard link");
    // nor read, and removing takes only the machine's own name
    FileHandle file = 0;
    EXPECT_EQ(FileOpen("C:\\linked.txt", FileMode::Read, &file), kErrorAccessDenied);
    EXPECT_EQ(file, 0u);
    // Removing a name leaves the data in place while another name refers to it, so this is allowed
    // although opening is not.
    EXPECT_EQ(FileRemove("C:\\linked.txt"), 0u);
    ExpectOutsideUntouched("hard link removed");
}

// A FIFO in the drive would block an open forever; every call refuses it at once, and brisquel-sim show
// (which lists the files) is not held up. The calls run in a child that the test waits for with a bound.
TEST_F(SimHostilePathsTest, AFifoIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((dir_ / "drive_c" / "pipe.bqc").c_str(), 0644), 0);
    // A call that blocks then holds up only the child, which the parent can kill.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A failed expectation in the child would not reach the parent's test result, so the wrong
        // answers are counted and passed on as the exit status. There are seven checks, so the
        // count fits. Leaving by _exit skips TearDown, which would delete the machine the parent
        // still uses.
        int wrong = 0;
        for (const FileMode mode : {FileMode::Write, FileMode::Append, FileMode::Read}) {
            FileHandle file = 0;
            wrong += FileOpen("C:\\pipe.bqc", mode, &file) != kErrorAccessDenied;
        }
        wrong += FileRemove("C:\\pipe.bqc") != kErrorAccessDenied;
        wrong += FileReplace("C:\\x.bqc", "C:\\pipe.bqc") != kErrorAccessDenied;
        wrong += M().StartSession("S", "C:\\pipe.bqc") != kErrorAccessDenied;
        const int status = std::system(
            (std::string("'") + BRISQUEL_SIM_PATH + "' --machine '" + dir_.string() + "' show >/dev/null")
                .c_str());
        wrong += status != 0;
        ::_exit(wrong);
    }
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // waitpid with WNOHANG gives 0 while the child runs, so the loop ends when it exits or after
    // 30 seconds.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Still 0 means the time ran out. The child is killed and reaped before FAIL leaves the test.
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "a call on the FIFO blocked";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::is_fifo(dir_ / "drive_c" / "pipe.bqc"));
    EXPECT_TRUE(M().Files().empty());
}

} // namespace
