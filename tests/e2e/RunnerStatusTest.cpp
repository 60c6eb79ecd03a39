// A runner that plays scripts on real widgets (BRISQUEL_E2E_RUNNER) stops where brisquel-script stops, with
// the same error line and exit status: a line a user could not do, a file dialog without an answer, and keys
// the language does not play.
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/ProgramRun.h"

namespace {

struct StoppedRun {
    const char* name;
    const char* script;
    int exitCode;
};

class RunnerStatusTest : public ::testing::TestWithParam<StoppedRun> {};

TEST_P(RunnerStatusTest, StopsAsBrisquelScriptDoes) {
    const StoppedRun& run = GetParam();
    const auto play = [&](bool scripted) {
        e2e::Machine machine;
        machine.Setup({"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel",
                       "ENG_LEVEL", "REG_SZ", "1"});
        return scripted ? machine.Run(run.script) : machine.Run(run.script, BRISQUEL_E2E_RUNNER);
    };
    const e2e::ProcessResult scripted = play(true);
    ASSERT_EQ(scripted.exitCode, run.exitCode) << scripted.out << scripted.err;
    const e2e::ProcessResult played = play(false);
    EXPECT_EQ(played.out, scripted.out);
    EXPECT_EQ(played.exitCode, run.exitCode) << played.err;
}

const StoppedRun kRuns[] = {
    {"NoSuchControl", "click 4242\n", 2},
    {"DisabledControl", "click 1273\n", 2},
    {"NotAComboBox", "dropdown 1049\n", 2},
    {"UnknownCommand", "show 1014\nwiggle 12\n", 2},
    {"FileDialogWithoutAnAnswer", "menu 1014\n", 2},
    {"ArrowOffTheTabs", "click 1049\nkey right\n", 2},
    {"SpaceInAText", "menu 32781\ntype 1303 \"1\"\nkey space\n", 2},
    {"NoPageToClick", "menu 32781\nclick page\n", 2},
};

INSTANTIATE_TEST_SUITE_P(Runs, RunnerStatusTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<StoppedRun>& info) { return info.param.name; });

} // namespace
