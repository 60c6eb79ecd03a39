/*
 * Runs brisquel-ctl for the tests and puts configuration files where it will find them. RunCtl
 * only adds the machine's folder and hands on to RunCtlWith, while WriteConfigFile turns a Windows
 * path into a host path under that same folder, so both work on one machine.
 */
#include "tests/ctl/CtlRun.h"

#include <filesystem>
#include <fstream>

#include "config/ConfigFile.h"

namespace ctltest {
namespace {

namespace fs = std::filesystem;

fs::path HostPath(const e2e::Machine& machine, const std::string& windowsPath) {
    std::string relative = "drive_c";
    // Skips the drive letter and colon: "C:\Support\Kvel.bqc" becomes drive_c/Support/Kvel.bqc.
    // Any other letter would land in drive_c too.
    for (const char c : windowsPath.substr(2))
        relative += c == '\\' ? '/' : c;
    return machine.MachineDir() / relative;
}

} // namespace

e2e::ProcessResult RunCtlWith(const std::vector<std::string>& args,
                              const std::vector<std::string>& environment) {
    const e2e::RunFolder folder(fs::temp_directory_path());
    return e2e::RunProcess(BRISQUEL_CTL_PATH, args, folder, environment);
}

e2e::ProcessResult RunCtl(const e2e::Machine& machine, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--machine", machine.MachineDir().string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunCtlWith(all, {});
}

void WriteConfigFile(const e2e::Machine& machine, const std::string& windowsPath,
                     const core::DriverEntry& driver, const std::string& traceOptions,
                     const std::string& globalLoggerOptions) {
    std::vector<int> states;
    // Indexes 0, 3, 6 and so on to 42 are on, 15 of the 43.
    for (std::size_t i = 0; i < 43; ++i)
        states.push_back(i % 3 == 0 ? 1 : 0);
    const std::vector<char> bytes =
        config::BuildConfigFile(driver, states, traceOptions, globalLoggerOptions);
    const fs::path path = HostPath(machine, windowsPath);
    fs::create_directories(path.parent_path());
    // Binary mode keeps the built bytes as they are, with no line end translation.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace ctltest
