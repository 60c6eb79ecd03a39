// Every folder under cases/ is one end-to-end run: `setup` holds brisquel-sim command lines (without
// --machine), `script` the script and `transcript` the exact transcript it must print, with exit status 0.
// Built twice: with brisquel-script, and with the runner that plays the script on the desktop program's
// widgets (BRISQUEL_E2E_RUNNER), which must print the same transcript.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(BRISQUEL_E2E_CASES_DIR)) {
        if (entry.is_directory())
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CaseTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CaseTest, PrintsItsTranscript) {
    const fs::path folder = fs::path(BRISQUEL_E2E_CASES_DIR) / GetParam();
    e2e::Machine machine;
    std::istringstream setup(e2e::ReadText(folder / "setup"));
    for (std::string line; std::getline(setup, line);) {
        if (!line.empty() && line[0] != '#')
            machine.Setup(e2e::SplitWords(line));
    }

#ifdef BRISQUEL_E2E_RUNNER
    const e2e::ProcessResult run = machine.Run(e2e::ReadText(folder / "script"), BRISQUEL_E2E_RUNNER);
#else
    const e2e::ProcessResult run = machine.Run(e2e::ReadText(folder / "script"));
#endif

    EXPECT_EQ(run.out, e2e::ReadText(folder / "transcript"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseTest, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
