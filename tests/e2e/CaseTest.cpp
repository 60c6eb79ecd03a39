// Every folder under cases/ is one end-to-end run: `setup` holds brisquel-sim command lines (without
// --machine), `script` the script and `transcript` the exact transcript it must print, with exit status 0.
// Built twice: with brisquel-script, and with the runner that plays the script on the desktop program's
// widgets (BRISQUEL_E2E_RUNNER), which must print the same transcript and leave the machine (registry,
// sessions, files and their bytes) as brisquel-script leaves it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/ProgramRun.h"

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

void SetUpCase(const e2e::Machine& machine, const fs::path& folder) {
    std::istringstream setup(e2e::ReadText(folder / "setup"));
    for (std::string line; std::getline(setup, line);) {
        if (!line.empty() && line[0] != '#')
            machine.Setup(e2e::SplitWords(line));
    }
}

#ifdef BRISQUEL_E2E_RUNNER
// The bytes of every file of the machine's drive, by its path inside the machine's folder. A trace log file's
// header holds its session's start time, which is each run's own: those 8 bytes are left out.
std::vector<std::pair<std::string, std::string>> DriveFiles(const e2e::Machine& machine) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(machine.MachineDir() / "drive_c")) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            if (bytes.starts_with("BQTRACE") && bytes.size() >= 32)
                bytes.replace(24, 8, 8, '\0');
            files.emplace_back(fs::relative(entry.path(), machine.MachineDir()).string(), std::move(bytes));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}
#endif

TEST_P(CaseTest, PrintsItsTranscript) {
    const fs::path folder = fs::path(BRISQUEL_E2E_CASES_DIR) / GetParam();
    e2e::Machine machine;
    SetUpCase(machine, folder);

#ifdef BRISQUEL_E2E_RUNNER
    const e2e::ProcessResult run = machine.Run(e2e::ReadText(folder / "script"), BRISQUEL_E2E_RUNNER);
#else
    const e2e::ProcessResult run = machine.Run(e2e::ReadText(folder / "script"));
#endif

    EXPECT_EQ(run.out, e2e::ReadText(folder / "transcript"));
    EXPECT_EQ(run.exitCode, 0) << run.err;

#ifdef BRISQUEL_E2E_RUNNER
    // The same script played by brisquel-script on a twin machine leaves the same machine behind.
    e2e::Machine twin;
    SetUpCase(twin, folder);
    const e2e::ProcessResult scripted = twin.Run(e2e::ReadText(folder / "script"));
    ASSERT_EQ(scripted.exitCode, 0) << scripted.err;
    EXPECT_EQ(machine.Show(), twin.Show());
    const auto files = DriveFiles(machine);
    const auto twinFiles = DriveFiles(twin);
    ASSERT_EQ(files.size(), twinFiles.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        EXPECT_EQ(files[index].first, twinFiles[index].first);
        EXPECT_TRUE(files[index].second == twinFiles[index].second) << files[index].first << " differs";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseTest, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
