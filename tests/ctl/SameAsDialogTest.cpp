// brisquel-ctl does what the same clicks in the dialog program do: every case runs its commands through
// brisquel-ctl on one fresh machine and the matching user actions through brisquel-script on another, then
// compares the two machines as brisquel-sim show prints them. The dialog program writes the default
// configuration files of its pages at exit and brisquel-ctl does not, so after each scripted run those files
// are put back as they were before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/ctl/CtlRun.h"
#include "tests/e2e/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
using core::DriverEntry;

const DriverEntry& Orvalund() {
    return core::DriverByIndex(core::kOrvalundIndex);
}
const DriverEntry& Kvel() {
    return core::DriverByIndex(core::kKvelIndex);
}
const DriverEntry& Torsey() {
    return core::DriverByIndex(core::kTorseyIndex);
}

// Files a service engineer might send: other file modes, levels, log files and Global Logger options than the
// defaults, and every third box ticked.
const std::string kGlobalOptions = "TRACE_LEVEL_CRITICAL*1*0*0*1*1*7*C:\\SupportGlobal.etl*";
struct SupportFile {
    const char* path;
    const DriverEntry& (*driver)();
    const char* traceOptions;
};
const SupportFile kSupportFiles[] = {
    {"C:\\Support\\Orvalund.bqc", Orvalund,
     "1*0*TRACE_LEVEL_INFORMATION*0*0*0*0*1*0*2*0*512*1*100*0*512*C:\\OrvalundSupport.etl*"},
    {"C:\\Support\\Kvel.bqc", Kvel,
     "1*0*TRACE_LEVEL_WARNING*0*0*0*0*0*1*5*1*64*0*512*0*512*C:\\KvelSupport.etl*"},
    {"C:\\Support\\Torsey.bqc", Torsey,
     "1*0*TRACE_LEVEL_ERROR*0*0*0*0*0*0*2*0*512*0*512*1*10*C:\\TorseySupport.etl*"},
};
const std::string kDefaultFolder = "Program Files/Harlune/Brisquel";

// The display name of a driver by its command-line name.
std::string DisplayName(const std::string& name) {
    for (const DriverEntry& driver : core::Drivers()) {
        std::string lower(driver.pageSetKeyword);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == name)
            return std::string(driver.displayName);
    }
    ADD_FAILURE() << "no driver " << name;
    return {};
}

// The user actions of one brisquel-ctl command line: pick the driver (as the Welcome dialog asks, unless
// start is the prefix given), load the file, then the menu command or the Apply button.
std::string ScriptOf(const std::vector<std::string>& command, const std::string& start) {
    std::vector<std::string> words = command;
    std::string config;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "--config") {
            config = words[i + 1];
            words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
            break;
        }
    }
    const bool globalLogger = words[0] == "gl";
    const std::string operation = globalLogger ? "gl " + words[1] : words[0];
    const std::string driver = operation == "gl disable" ? "orvalund" : words.back();
    std::string script = start.empty() ? "type 1307 \"" + DisplayName(driver) + "\"\nclick 1\n"
                                       : start + DisplayName(driver) + "\"\n";
    if (!config.empty()) {
        std::string escaped;
        for (const char c : config)
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        script += "file \"" + escaped + "\"\nmenu 1011\n";
    }
    const std::map<std::string, std::string> actions = {
        {"start", "menu 32777\n"},     {"stop", "menu 32778\n"},       {"apply", "click 1273\n"},
        {"gl enable", "menu 32779\n"}, {"gl disable", "menu 32780\n"},
    };
    return script + actions.at(operation);
}

// The default configuration files of the machine, by host path, with their bytes.
std::map<fs::path, std::string> DefaultFiles(const e2e::Machine& machine) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::directory_iterator(machine.MachineDir() / "drive_c" / kDefaultFolder)) {
        if (entry.path().filename().string().ends_with("Def.bqc"))
            files[entry.path()] = e2e::ReadText(entry.path());
    }
    return files;
}

void PutBack(const std::map<fs::path, std::string>& files, const e2e::Machine& machine) {
    for (const auto& [path, bytes] : DefaultFiles(machine)) {
        if (!files.contains(path))
            fs::remove(path);
    }
    for (const auto& [path, bytes] : files)
        std::ofstream(path, std::ios::binary) << bytes;
}

struct Case {
    const char* name;
    std::vector<std::vector<std::string>> commands;
    std::vector<int> exitCodes;
    std::vector<std::string> initOptions = {};
    std::vector<std::vector<std::string>> setup = {}; // brisquel-sim commands run on both machines first
    bool kvelDefaultFile = false;                     // the Kvel page's default file holds the support file
    std::string start = {}; // how the script brings the driver's page up, followed by its display name
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class SameAsDialog : public ::testing::TestWithParam<Case> {};

TEST_P(SameAsDialog, MachinesEqualAfterwards) {
    const Case& c = GetParam();
    ASSERT_EQ(c.commands.size(), c.exitCodes.size());
    const e2e::Machine byCtl(c.initOptions);
    const e2e::Machine byDialog(c.initOptions);
    for (const e2e::Machine* machine : {&byCtl, &byDialog}) {
        for (const auto& args : c.setup)
            machine->Setup(args);
        for (const SupportFile& file : kSupportFiles)
            ctltest::WriteConfigFile(*machine, file.path, file.driver(), file.traceOptions, kGlobalOptions);
        if (c.kvelDefaultFile)
            ctltest::WriteConfigFile(*machine, "C:\\" + kDefaultFolder + "\\QMKvelDef.bqc", Kvel(),
                                     kSupportFiles[1].traceOptions, kGlobalOptions);
    }

    for (std::size_t i = 0; i < c.commands.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(c.commands[i]));
        const e2e::ProcessResult ctl = ctltest::RunCtl(byCtl, c.commands[i]);
        EXPECT_EQ(ctl.exitCode, c.exitCodes[i]) << ctl.out << ctl.err;

        const std::map<fs::path, std::string> defaults = DefaultFiles(byDialog);
        const e2e::ProcessResult dialog = byDialog.Run(ScriptOf(c.commands[i], c.start));
        EXPECT_EQ(dialog.exitCode, 0) << dialog.out << dialog.err;
        PutBack(defaults, byDialog);
    }

    nlohmann::json shown = byCtl.Show();
    EXPECT_EQ(shown, byDialog.Show());
    // Something happened at all: the program key the start-up writes is there.
    EXPECT_TRUE(shown["registry"].contains("HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel"));
}

using Args = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Operations, SameAsDialog,
    ::testing::Values(
        Case{"StartOrvalundWithFile", {{"start", "orvalund", "--config", "C:\\Support\\Orvalund.bqc"}}, {0}},
        Case{"StartKvelWithFile", {{"start", "kvel", "--config", "C:\\Support\\Kvel.bqc"}}, {0}},
        Case{"StartTorseyWithFile", {{"start", "torsey", "--config", "C:\\Support\\Torsey.bqc"}}, {0}},
        Case{"StartKvelWithItsDefaultFile", {{"start", "kvel"}}, {0}, {}, {}, true},
        Case{"ApplyOrvalund",
             {{"start", "orvalund"}, {"apply", "orvalund", "--config", "C:\\Support\\Orvalund.bqc"}},
             {0, 0}},
        Case{
            "ApplyKvel", {{"start", "kvel"}, {"apply", "kvel", "--config", "C:\\Support\\Kvel.bqc"}}, {0, 0}},
        Case{"ApplyTorsey",
             {{"start", "torsey"}, {"apply", "torsey", "--config", "C:\\Support\\Torsey.bqc"}},
             {0, 0}},
        Case{"StopKvelAfterApply",
             {{"start", "kvel"}, {"apply", "kvel", "--config", "C:\\Support\\Kvel.bqc"}, {"stop", "kvel"}},
             {0, 0, 0}},
        Case{"StopTorseyKeepsOrvalund",
             {{"start", "orvalund"},
              {"start", "torsey", "--config", "C:\\Support\\Torsey.bqc"},
              {"stop", "torsey"}},
             {0, 0, 0}},
        Case{"StartWhileRunningIsRefused",
             {{"start", "kvel"}, {"start", "kvel", "--config", "C:\\Support\\Kvel.bqc"}},
             {0, 1}},
        Case{"StopWhileNotRunningIsRefused", {{"stop", "torsey"}}, {1}},
        Case{"ApplyWhileNotRunningIsRefused",
             {{"apply", "orvalund", "--config", "C:\\Support\\Orvalund.bqc"}},
             {1}},
        Case{"StartFailing", {{"start", "kvel"}}, {1}, {}, {{"fault", "set", "StartTrace", "1450"}}},
        Case{"GlobalLoggerOrvalundWithFile",
             {{"gl", "enable", "orvalund", "--config", "C:\\Support\\Orvalund.bqc"}},
             {0}},
        Case{
            "GlobalLoggerKvelWithFile", {{"gl", "enable", "kvel", "--config", "C:\\Support\\Kvel.bqc"}}, {0}},
        Case{"GlobalLoggerTorseyWithFile",
             {{"gl", "enable", "torsey", "--config", "C:\\Support\\Torsey.bqc"}},
             {0}},
        Case{"GlobalLoggerDefaultsThenDisable",
             {{"gl", "enable", "kvel"},
              {"gl", "enable", "torsey", "--config", "C:\\Support\\Torsey.bqc"},
              {"gl", "disable"}},
             {0, 0, 0}},
        Case{"GlobalLoggerOnWindows60",
             {{"gl", "enable", "orvalund", "--config", "C:\\Support\\Orvalund.bqc"}},
             {0},
             {"--windows", "6.0"}},
        Case{"GlobalLoggerDisableStopsItsSession",
             {{"gl", "disable"}},
             {0},
             {},
             {{"reg", "set", "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger",
               "Start", "REG_DWORD", "1"},
              {"boot"}}},
        Case{"EngineeringModeStillOneDriver",
             {{"start", "torsey", "--config", "C:\\Support\\Torsey.bqc"}},
             {0},
             {},
             {{"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel", "ENG_LEVEL",
               "REG_SZ", "2"}},
             false,
             "tab \""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
