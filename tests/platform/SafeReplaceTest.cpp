// The names of a safe save's temporary files, and how a replacement through a backup ends whichever way
// ReplaceFileA fails: on a table of files in memory, as the documentation describes each outcome.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/ReplaceWithBackup.h"
#include "platform/TemporaryNames.h"

namespace {

using namespace platform;

TEST(TemporaryNameTest, CarriesProcessSerialAndTimeBesideTheFile) {
    EXPECT_EQ(TemporaryName("C:\\Logs\\Kvel.bqc", 0x1f4, 3, 0x1234567890abcdefull),
              "C:\\Logs\\Kvel.bqc.1f4-3-90abcdef.tmp");
    EXPECT_NE(TemporaryName("C:\\a.bqc", 7, 1, 0), TemporaryName("C:\\a.bqc", 7, 2, 0));
    EXPECT_NE(TemporaryName("C:\\a.bqc", 7, 1, 0), TemporaryName("C:\\a.bqc", 8, 1, 0));
}

TEST(TemporaryNameTest, StaysWithinMaxPathWhereTheFileDoes) {
    const std::string folder = "C:\\" + std::string(230, 'f') + "\\";
    for (const std::size_t nameLength : {1u, 3u, 9u, 14u, 20u, 25u}) {
        const std::string path = folder + std::string(nameLength, 'n');
        ASSERT_LE(path.size(), kMaxPathLength);
        const std::string name = TemporaryName(path, 0xfffffffe, 0xffffffff, ~0ull);
        EXPECT_LE(name.size(), kMaxPathLength) << name;
        EXPECT_EQ(name.substr(0, folder.size()), folder) << "beside the file";
        EXPECT_NE(name, path);
    }
    // the short form keeps the serial, the part that differs between two names of one process
    const std::string path = folder + std::string(24, 'n');
    EXPECT_NE(TemporaryName(path, 5, 1, 0), TemporaryName(path, 5, 2, 0));
}

// A temporary name tells the process that made it, beside which file, in both forms; other names tell
// nothing.
TEST(TemporaryNameTest, TellsItsProcessBackAndIsKnownAmongOtherNames) {
    const std::string longFolder = "C:\\" + std::string(230, 'f') + "\\";
    for (const std::string& path : {std::string("C:\\Logs\\Kvel.bqc"), longFolder + std::string(24, 'n')}) {
        const std::string name = TemporaryName(path, 0x1f4, 3, 0x1234567890abcdefull);
        const std::string own = path.substr(path.rfind('\\') + 1);
        const std::string file = name.substr(name.rfind('\\') + 1);
        EXPECT_EQ(TemporaryNameProcess(own, file), 0x1f4u) << file;
        EXPECT_TRUE(IsTemporaryName(file)) << file;
    }
    EXPECT_EQ(TemporaryNameProcess("Kvel.bqc", "KVEL.BQC.ffffffff-1-00000000.tmp"), 0xffffffffu);
    EXPECT_FALSE(TemporaryNameProcess("Kvel.bqc", "~5-1.tmp", false));
    const char* others[] = {
        "Kvel.bqc",
        "Kvel.bqc.tmp",
        "Kvel.bqc.1f4-3.tmp",
        "Kvel.bqc.1f4-3-90abcde.tmp",
        "Kvel.bqc.1F4-3-90abcdef.tmp",
        "Kvel.bqc.-3-90abcdef.tmp",
        "Kvel.bqc.1f4-3-90abcdef.tmp.x",
        "Kvel.bqc.123456789-3-90abcdef.tmp",
        "Torsey.bqc.1f4-3-90abcdef.tmp",
        "~.tmp",
        "~5.tmp",
        "~5-.tmp",
    };
    for (const char* other : others) {
        EXPECT_FALSE(TemporaryNameProcess("Kvel.bqc", other)) << other;
        EXPECT_EQ(IsTemporaryName(other), std::string(other).starts_with("Torsey")) << other;
    }
}

// A folder of files by name, with ReplaceFileA's documented outcomes.
struct Files {
    std::map<std::string, std::string> contents;
    std::string onlyMovable; // when set, a move of any other file fails

    Status Move(const std::string& from, const std::string& to) {
        if ((!onlyMovable.empty() && from != onlyMovable) || !contents.contains(from))
            return kErrorAccessDenied;
        contents[to] = contents[from];
        contents.erase(from);
        return kSuccess;
    }
    // ReplaceFileA(target, replacement, backup) ending with `outcome`
    Status Replace(Status outcome, const std::string& target, const std::string& replacement,
                   const std::string& backup) {
        switch (outcome) {
        case kSuccess:
            contents[backup] = contents[target];
            contents[target] = contents[replacement];
            contents.erase(replacement);
            break;
        case kErrorUnableToMoveReplacement2: // the old file renamed to the backup; the new one stays
            contents[backup] = contents[target];
            contents.erase(target);
            break;
        default: // 1175, 1176 with a backup name, a sharing violation: both keep their names
            break;
        }
        return outcome;
    }
    auto Steps() {
        return FileSteps{[this](const std::string& from, const std::string& to) { return Move(from, to); },
                         [this](const std::string& path) { contents.erase(path); },
                         [this](const std::string& path) { return contents.contains(path); }};
    }
};

TEST(SettleReplaceTest, TheFileKeepsOldOrNewContentsAndNoBackupStays) {
    const std::string target = "C:\\K.bqc", replacement = "C:\\K.bqc.1-1-0.tmp",
                      backup = "C:\\K.bqc.1-2-0.tmp";
    const struct {
        Status outcome;
        bool movesFail;
        const char* expected; // the file's contents afterwards
        Status status;
    } cases[] = {
        {kSuccess, false, "new", kSuccess},
        {kErrorUnableToMoveReplacement2, false, "new", kSuccess},
        {kErrorUnableToMoveReplacement2, true, "old", kErrorUnableToMoveReplacement2},
        {kErrorUnableToMoveReplacement, false, "old", kErrorUnableToMoveReplacement},
        {kErrorUnableToRemoveReplaced, false, "old", kErrorUnableToRemoveReplaced},
        {32, false, "old", 32}, // a sharing violation
    };
    for (const auto& c : cases) {
        Files files;
        files.contents = {{target, "old"}, {replacement, "new"}};
        const Status replaced = files.Replace(c.outcome, target, replacement, backup);
        if (c.movesFail)
            files.onlyMovable = backup; // the new file cannot be moved; the backup still can
        EXPECT_EQ(SettleReplace(replaced, target, replacement, backup, files.Steps()), c.status) << c.outcome;
        ASSERT_TRUE(files.contents.contains(target)) << c.outcome;
        EXPECT_EQ(files.contents[target], c.expected) << c.outcome;
        EXPECT_FALSE(files.contents.contains(backup)) << c.outcome;
    }
}

} // namespace
