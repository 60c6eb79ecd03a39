// Files of the simulated machine: Windows paths mapped into the machine's folder, and never out of it.

#include <unistd.h>

#include <fstream>

#include "tests/platform/SimFixture.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Drives the platform's file calls against a simulated machine and checks the results both through
// those calls and on the host's disk. Paths on drive C: land under the machine's drive_c folder,
// and paths that would lead elsewhere must be refused without creating anything. The fixture's
// helpers open, transfer and close in one go, so a test can write with one spelling of a path and
// read with another. The remaining tests cover the handle rules, replacing and removing files, and
// what a machine created anew in the same folder contains.
class SimFilesTest : public simtest::SimMachineTest {
protected:
    Status WriteFile(const std::string& path, const std::string& content, FileMode mode = FileMode::Write) {
        FileHandle file = 0;
        // A failed open returns here, before there is a handle to close. After a successful open,
        // the write's status is returned and the close is checked on its own.
        if (const Status status = FileOpen(path, mode, &file); status != 0)
            return status;
        const Status status = platform::FileWrite(file, content.data(), content.size());
        EXPECT_EQ(FileClose(file), 0u);
        return status;
    }
    // Reads at most 256 bytes in a single call, so longer contents would come back cut. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string ReadFile(const std::string& path) {
        FileHandle file = 0;
        EXPECT_EQ(FileOpen(path, FileMode::Read, &file), 0u) << path;
        char buffer[256];
        std::size_t read = 0;
        EXPECT_EQ(FileRead(file, buffer, sizeof buffer, &read), 0u);
        EXPECT_EQ(FileClose(file), 0u);
        return std::string(buffer, read);
    }
    // Every entry below the test's temporary folder that is not inside the machine.
    std::vector<fs::path> EntriesOutsideTheMachine() const {
        std::vector<fs::path> outside;
        // Siblings count when their name begins with the machine folder's own name, so unrelated
        // entries in the shared temporary folder do not disturb the result. A test that aims at a
        // place outside must give it such a name to be noticed here.
        for (const auto& entry : fs::directory_iterator(dir_.parent_path())) {
            if (entry.path() != dir_ && entry.path().filename().string().find(dir_.filename().string()) == 0)
                outside.push_back(entry.path());
        }
        return outside;
    }
};

TEST_F(SimFilesTest, WindowsPathsMapIntoTheDrivesFolder) {
    ASSERT_EQ(WriteFile("C:\\Program Files\\Harlune\\Brisquel\\QMKvelDef.bqc", "slots"), 0u);
    EXPECT_TRUE(fs::exists(dir_ / "drive_c/Program Files/Harlune/Brisquel/QMKvelDef.bqc"));
    // A lower-case drive letter and a forward slash are accepted; the listing below gives the same
    // file as C:\Top.etl.
    ASSERT_EQ(WriteFile("c:/Top.etl", "x"), 0u);
    EXPECT_TRUE(fs::exists(dir_ / "drive_c/Top.etl"));
    // names compare without letter case; "." and ".." inside the drive are followed
    EXPECT_EQ(ReadFile("C:\\PROGRAM FILES\\harlune\\Brisquel\\..\\Brisquel\\.\\qmkveldef.BQC"), "slots");
    // a relative path starts in the program's folder
    EXPECT_EQ(ReadFile("QMKvelDef.bqc"), "slots");
    // The listing keeps the spelling used when the file was created, whatever letter case later
    // reads used.
    EXPECT_EQ(M().Files(), (std::vector<std::string>{"C:\\Program Files\\Harlune\\Brisquel\\QMKvelDef.bqc",
                                                     "C:\\Top.etl"}));
    EXPECT_EQ(GetModuleFileName(), "C:\\Program Files\\Harlune\\Brisquel\\Brisquel.exe");
}

TEST_F(SimFilesTest, PathsThatWouldLeaveTheMachineAreRefused) {
    // The name extends the machine folder's name, so a file wrongly created there would be found
    // by EntriesOutsideTheMachine.
    const std::string hostFile = (dir_.parent_path() / (dir_.filename().string() + "-outside")).string();
    const struct {
        std::string path;
        Status expected;
    } cases[] = {
        {"C:\\..\\..\\x.bqc", kErrorPathNotFound},
        {"C:\\Program Files\\..\\..\\x.bqc", kErrorPathNotFound},
        {"C:\\..\\drive_c\\x.bqc", kErrorPathNotFound},
        {hostFile, kErrorPathNotFound}, // an absolute host path
        {"\\\\server\\share\\x.bqc", kErrorPathNotFound},
        {"\\\\.\\quillm", kErrorPathNotFound},
        {"\\\\?\\C:\\x.bqc", kErrorPathNotFound},
        {"\\x.bqc", kErrorPathNotFound},
        {"C:x.bqc", kErrorPathNotFound},
        {"C:\\NUL", kErrorPathNotFound},
        {"C:\\com1.txt", kErrorPathNotFound},
        {"D:\\x.bqc", kErrorPathNotFound}, // the machine has drive C: only
        {"C:\\Missing\\x.bqc", kErrorPathNotFound},
        {"C:\\a<b.bqc", 123},
        {"", kErrorPathNotFound},
    };
    for (const auto& c : cases) {
        // Each path is tried in all three modes, since writing and appending could create a file
        // where reading could not. C:\..\drive_c\x.bqc is refused although it would come back
        // inside: stepping above the drive's root is enough. C:\Missing\x.bqc shows that opening
        // for writing does not create folders.
        for (const FileMode mode : {FileMode::Write, FileMode::Append, FileMode::Read}) {
            FileHandle file = 0;
            EXPECT_EQ(FileOpen(c.path, mode, &file), c.expected) << c.path;
            // A refused open leaves the handle at 0.
            EXPECT_EQ(file, 0u);
        }
        EXPECT_EQ(FileRemove(c.path), c.expected) << c.path;
    }
    EXPECT_TRUE(EntriesOutsideTheMachine().empty());
    EXPECT_TRUE(M().Files().empty());
}

TEST_F(SimFilesTest, HostLinksInsideTheMachineAreNotFollowed) {
    const fs::path outside = dir_.parent_path() / (dir_.filename().string() + "-target");
    fs::create_directories(outside);
    // The link is made on the host, so C:\Link\x.bqc looks like an ordinary path inside the drive
    // and has no ".." to give it away. Checking the text of the path would not be enough; the link
    // itself has to be noticed.
    fs::create_directory_symlink(outside, dir_ / "drive_c" / "Link");
    FileHandle file = 0;
    EXPECT_EQ(FileOpen("C:\\Link\\x.bqc", FileMode::Write, &file), kErrorPathNotFound);
    EXPECT_TRUE(fs::is_empty(outside));
    // The target lies beside the machine's folder, so the test removes it itself.
    fs::remove_all(outside);
}

TEST_F(SimFilesTest, OpenReadWriteRemoveAndReplace) {
    FileHandle file = 0;
    EXPECT_EQ(FileOpen("C:\\missing.bqc", FileMode::Read, &file), kErrorFileNotFound);
    // A folder that exists gives access denied, which tells it apart from a missing file.
    EXPECT_EQ(FileOpen("C:\\Program Files", FileMode::Read, &file), kErrorAccessDenied); // a folder

    ASSERT_EQ(WriteFile("C:\\f.bqc", "first"), 0u);
    ASSERT_EQ(WriteFile("C:\\f.bqc", "+more", FileMode::Append), 0u);
    EXPECT_EQ(ReadFile("C:\\f.bqc"), "first+more");
    ASSERT_EQ(WriteFile("C:\\f.bqc", "new"), 0u); // writing empties it first
    EXPECT_EQ(ReadFile("C:\\f.bqc"), "new");

    ASSERT_EQ(FileOpen("C:\\f.bqc", FileMode::Read, &file), 0u);
    // A handle opened for reading refuses writes but stays open, so the close that follows
    // succeeds.
    EXPECT_EQ(platform::FileWrite(file, "x", 1), kErrorAccessDenied);
    EXPECT_EQ(FileClose(file), 0u);
    // Closing ends the handle's life: a second close and a later read both report an invalid
    // handle.
    EXPECT_EQ(FileClose(file), kErrorInvalidHandle);
    std::size_t read = 5;
    char byte;
    EXPECT_EQ(FileRead(file, &byte, 1, &read), kErrorInvalidHandle);

    ASSERT_EQ(WriteFile("C:\\f.new", "replacement"), 0u);
    // The replacement is moved over the target rather than copied, so repeating the call finds no
    // C:\f.new and fails.
    EXPECT_EQ(FileReplace("C:\\f.bqc", "C:\\f.new"), 0u);
    EXPECT_EQ(ReadFile("C:\\f.bqc"), "replacement");
    EXPECT_EQ(FileReplace("C:\\f.bqc", "C:\\f.new"), kErrorFileNotFound);
    // The replacement's path is held to the same limits as the target's.
    EXPECT_EQ(FileReplace("C:\\f.bqc", "C:\\..\\x"), kErrorPathNotFound);

    EXPECT_EQ(FileRemove("C:\\f.bqc"), 0u);
    EXPECT_EQ(FileRemove("C:\\f.bqc"), kErrorFileNotFound);
    EXPECT_TRUE(M().Files().empty());
}

TEST_F(SimFilesTest, ANewMachineHasItsFoldersAndNothingElse) {
    EXPECT_TRUE(fs::is_directory(dir_ / "drive_c" / "Program Files" / "Harlune" / "Brisquel"));
    ASSERT_EQ(WriteFile("C:\\Program Files\\Harlune\\Brisquel\\OrvalundDef.bqc", "x"), 0u);
    ASSERT_EQ(simtest::Start("S"), 0u);
    M().SetValue("HKEY_LOCAL_MACHINE\\Software\\X", "v", sim::RegDword(1));

    // Creating a machine in a folder already in use clears the file, session and key made above,
    // then leaves the standard folders in place.
    const sim::Machine again = sim::Machine::Create(dir_); // a reset
    EXPECT_TRUE(again.Files().empty());
    EXPECT_TRUE(again.Sessions().empty());
    EXPECT_TRUE(again.Keys().empty());
    EXPECT_TRUE(fs::is_directory(dir_ / "drive_c" / "Program Files" / "Harlune" / "Brisquel"));
}

} // namespace
