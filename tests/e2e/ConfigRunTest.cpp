// The default configuration files across runs: written at exit for the pages that were shown, read silently
// when a page is first shown, and the Global Logger options record that start-up leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/e2e/ProgramRun.h"

namespace {

constexpr char kProgramKey[] = "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel";
constexpr char kOrvalundDefault[] = "C:\\Program Files\\Harlune\\Brisquel\\OrvalundDef.bqc";
constexpr char kKvelDefault[] = "C:\\Program Files\\Harlune\\Brisquel\\QMKvelDef.bqc";
constexpr char kTorseyDefault[] = "C:\\Program Files\\Harlune\\Brisquel\\TorseyDef.bqc";

TEST(DefaultConfigurationFiles, ExitSavesTheShownPagesAndTheNextStartLoadsThemSilently) {
    e2e::Machine machine;
    machine.Setup({"reg", "set", kProgramKey, "ENG_LEVEL", "REG_SZ", "1"});

    // First run: the Kvel page is shown and changed, the Global Logger options too; Torsey is never shown.
    const e2e::ProcessResult first = machine.Run(R"(tab "Quillmount Kvel"
click 1046
menu 32785
type 1296 "C:\\Boot.etl"
click 1298
type 1293 "15"
click 1300
)");
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(machine.FileSize(kOrvalundDefault), 1600u);
    EXPECT_EQ(machine.FileSize(kKvelDefault), 1760u);
    EXPECT_FALSE(machine.FileSize(kTorseyDefault).has_value());

    // Second run: start-up puts the default Global Logger options back after the first page loaded its file;
    // the Kvel page, shown later, brings its box and the saved Global Logger options back; nothing is said.
    const e2e::ProcessResult second = machine.Run(R"(menu 32785
show 1296
show 1293
key escape
tab "Quillmount Kvel"
show 1046
show 1273
menu 32785
show 1296
show 1293
key escape
)");
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(second.out, R"(page 108 "Quillmount Orvalund / Solvane"
open 174 "Harlune Brisquel"
open 179 "Global Logger Options ..."
control 1296 enabled=1 checked=0 focus=0 text="C:\\HarluneGlobalTrace.etl"
control 1293 enabled=0 checked=0 focus=0 text="2"
close 179 2
page 109 "Quillmount Kvel"
control 1046 enabled=1 checked=1 focus=0 text="Open"
control 1273 enabled=0 checked=0 focus=0 text="Apply"
open 179 "Global Logger Options ..."
control 1296 enabled=1 checked=0 focus=0 text="C:\\Boot.etl"
control 1293 enabled=1 checked=0 focus=0 text="15"
close 179 2
close 174 2
)");
}

// The Windows smoke tests compare the default files the Windows program writes, after Ctrl+Tab, a letter,
// Space and Escape, with tests/windows/expected: they are what the same program writes here when nothing on
// its pages was changed.
TEST(DefaultConfigurationFiles, UnchangedPagesWriteTheFilesTheWindowsRunsExpect) {
    e2e::Machine machine;
    machine.Setup({"reg", "set", kProgramKey, "ENG_LEVEL", "REG_SZ", "1"});
    const e2e::ProcessResult run = machine.Run("tab \"Quillmount Kvel\"\nkey escape\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::filesystem::path expected = std::filesystem::path(BRISQUEL_WINDOWS_EXPECTED_DIR);
    EXPECT_EQ(machine.FileContents(kOrvalundDefault), e2e::ReadText(expected / "OrvalundDef.bqc"));
    EXPECT_EQ(machine.FileContents(kKvelDefault), e2e::ReadText(expected / "QMKvelDef.bqc"));
}

// A script is UTF-8 and the program's texts are code page 1252: a file named with an accented letter in a
// script is the machine's file of that name, shown back in UTF-8 by brisquel-sim and in the transcript.
TEST(ScriptTexts, AnAccentedFileNameReachesTheMachineAsItsOwnCharacter) {
    e2e::Machine machine;
    machine.Setup({"reg", "set", kProgramKey, "ENG_LEVEL", "REG_SZ", "1"});
    const e2e::ProcessResult run = machine.Run("file \"C:\\\\caf\xC3\xA9.bqc\"\nmenu 1014\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("-> \"C:\\\\caf\xC3\xA9.bqc\""), std::string::npos) << run.out;
    const auto files = machine.Show()["files"];
    EXPECT_NE(std::find(files.begin(), files.end(), "C:\\caf\xC3\xA9.bqc"), files.end()) << files;
}

} // namespace
