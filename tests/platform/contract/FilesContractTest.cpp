// The file calls of platform/Platform.h, as both backends must answer them.
#include "platform/Platform.h"
#include "tests/platform/contract/Backend.h"

namespace {

using namespace platform;

// The two helpers open, transfer and close within one call, so no handle stays open between the
// steps of a test. A test calls the platform functions itself where it checks a status, a count or
// a handle that the helpers would hide.
class FilesContractTest : public contract::ContractTest {
protected:
    // ScratchFolder() ends in a backslash, so plain joining gives a full path, also for names with
    // a folder of their own such as "inner\\x".
    std::string Path(const std::string& name) const { return contract::ScratchFolder() + name; }
    // A failed open is returned at once, with nothing written or closed; otherwise the result is
    // the status of the write.
    static Status Write(const std::string& path, const std::string& content,
                        FileMode mode = FileMode::Write) {
        FileHandle file = 0;
        if (const Status status = FileOpen(path, mode, &file); status != kSuccess)
            return status;
        const Status status = FileWrite(file, content.data(), content.size());
        // A failed close is reported as a test failure and does not change the returned status. It
        // has to be EXPECT: an ASSERT works only in functions that return void.
        EXPECT_EQ(FileClose(file), kSuccess);
        return status;
    }
    static std::string Read(const std::string& path) {
        FileHandle file = 0;
        EXPECT_EQ(FileOpen(path, FileMode::Read, &file), kSuccess) << path;
        std::string content;
        char buffer[7]; // smaller than most contents: several reads
        std::size_t got = 0;
        // The end of the file is a successful read of 0 bytes, so without the test of got the loop
        // would not end. Eight bytes arrive as 7, then 1, then 0.
        while (FileRead(file, buffer, sizeof buffer, &got) == kSuccess && got > 0)
            content.append(buffer, got);
        EXPECT_EQ(FileClose(file), kSuccess);
        return content;
    }
};

TEST_F(FilesContractTest, WriteAppendAndReadKeepEveryByte) {
    // The length is given because the constructor would otherwise stop at the embedded zero and
    // keep only the first 4 of the 8 bytes.
    const std::string bytes("a\r\nb\0\x1A\xFF\n", 8); // no text mode: line ends, zero and ^Z stay as they are
    ASSERT_EQ(Write(Path("f.bqc"), bytes), kSuccess);
    EXPECT_EQ(Read(Path("f.bqc")), bytes);
    ASSERT_EQ(Write(Path("f.bqc"), "+more", FileMode::Append), kSuccess);
    EXPECT_EQ(Read(Path("f.bqc")), bytes + "+more");
    ASSERT_EQ(Write(Path("f.bqc"), "new"), kSuccess); // writing empties it first
    EXPECT_EQ(Read(Path("f.bqc")), "new");
    ASSERT_EQ(Write(Path("new.log"), "first", FileMode::Append), kSuccess); // append creates a missing file
    EXPECT_EQ(Read(Path("new.log")), "first");

    FileHandle file = 0;
    ASSERT_EQ(FileOpen(Path("f.bqc"), FileMode::Read, &file), kSuccess);
    char buffer[16];
    // The odd start value shows whether the call really sets the count.
    std::size_t got = 99;
    ASSERT_EQ(FileRead(file, buffer, sizeof buffer, &got), kSuccess);
    EXPECT_EQ(got, 3u); // one read gives what there is
    ASSERT_EQ(FileRead(file, buffer, sizeof buffer, &got), kSuccess);
    EXPECT_EQ(got, 0u); // then the end
    // The handle was opened with FileMode::Read, so writing through it is refused.
    EXPECT_EQ(FileWrite(file, "x", 1), kErrorAccessDenied);
    EXPECT_EQ(FileClose(file), kSuccess);
}

TEST_F(FilesContractTest, CreateNewNeverTouchesAFileThatExists) {
    ASSERT_EQ(Write(Path("n.tmp"), "first", FileMode::CreateNew), kSuccess);
    // Write returns the status of the failed open and never reaches FileWrite, so the first
    // content must still be there.
    EXPECT_EQ(Write(Path("n.tmp"), "second", FileMode::CreateNew), kErrorFileExists);
    EXPECT_EQ(Read(Path("n.tmp")), "first");
    EXPECT_EQ(FileRemove(Path("n.tmp")), kSuccess);
}

TEST_F(FilesContractTest, OpenStatuses) {
    FileHandle file = 0;
    EXPECT_EQ(FileOpen(Path("missing.bqc"), FileMode::Read, &file), kErrorFileNotFound);
    EXPECT_EQ(file, 0u);
    // Even the modes that create a missing file do not create the folder above it, and the status
    // differs from that of a file missing in an existing folder.
    for (const FileMode mode : {FileMode::Read, FileMode::Write, FileMode::Append}) {
        EXPECT_EQ(FileOpen(Path("Missing\\x.bqc"), mode, &file), kErrorPathNotFound);
        EXPECT_EQ(file, 0u);
    }
    ASSERT_EQ(Write(Path("inner\\x"), ""), kErrorPathNotFound);
    EXPECT_EQ(FileOpen(contract::ScratchFolder(), FileMode::Read, &file), kErrorAccessDenied); // a folder
    EXPECT_EQ(FileOpen(Path("x.bqc"), FileMode::Read, nullptr), kErrorInvalidParameter);
}

TEST_F(FilesContractTest, ReplaceOverAnExistingAndAMissingFileAndRemove) {
    ASSERT_EQ(Write(Path("f.bqc"), "old contents"), kSuccess);
    ASSERT_EQ(Write(Path("f.tmp"), "replacement"), kSuccess);
    // The first path is the file to be replaced, the second the file that takes its place.
    EXPECT_EQ(FileReplace(Path("f.bqc"), Path("f.tmp")), kSuccess);
    EXPECT_EQ(Read(Path("f.bqc")), "replacement");
    FileHandle file = 0;
    EXPECT_EQ(FileOpen(Path("f.tmp"), FileMode::Read, &file), kErrorFileNotFound); // moved, not copied

    // The previous replacement used up f.tmp. The call must fail without harming the target, which
    // the next read checks.
    EXPECT_EQ(FileReplace(Path("f.bqc"), Path("f.tmp")), kErrorFileNotFound); // no replacement
    EXPECT_EQ(Read(Path("f.bqc")), "replacement");

    ASSERT_EQ(Write(Path("g.tmp"), "first save"), kSuccess);
    EXPECT_EQ(FileReplace(Path("g.bqc"), Path("g.tmp")), kSuccess); // over a missing file
    EXPECT_EQ(Read(Path("g.bqc")), "first save");

    EXPECT_EQ(FileRemove(Path("f.bqc")), kSuccess);
    EXPECT_EQ(FileRemove(Path("f.bqc")), kErrorFileNotFound);
    EXPECT_EQ(FileOpen(Path("f.bqc"), FileMode::Read, &file), kErrorFileNotFound);
}

TEST_F(FilesContractTest, ClosedHandlesAreRefused) {
    FileHandle file = 0;
    ASSERT_EQ(FileOpen(Path("f.bqc"), FileMode::Write, &file), kSuccess);
    EXPECT_EQ(FileClose(file), kSuccess);
    // Handle 0 is the value a FileHandle variable holds here before a successful open.
    EXPECT_EQ(FileClose(0), kErrorInvalidHandle);
    std::size_t got = 5;
    char byte = 0;
    EXPECT_EQ(FileRead(0, &byte, 1, &got), kErrorInvalidHandle);
    // The refused read also sets the count, from 5 to 0, so a caller that looks at it does not
    // take old bytes for new ones.
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(FileWrite(0, "x", 1), kErrorInvalidHandle);
}

} // namespace
