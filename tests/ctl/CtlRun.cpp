#include "CtlRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "config/ConfigFile.h"

namespace ctltest {
namespace {

namespace fs = std::filesystem;

std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

fs::path HostPath(const e2e::Machine& machine, const std::string& windowsPath) {
    std::string relative = "drive_c";
    for (const char c : windowsPath.substr(2))
        relative += c == '\\' ? '/' : c;
    return machine.MachineDir() / relative;
}

} // namespace

e2e::ProcessResult RunCtlWith(const std::vector<std::string>& args,
                              const std::vector<std::string>& environment) {
    const fs::path dir = fs::temp_directory_path();
    const std::string stem = "brisquel-ctl-test-" + std::to_string(::getpid());
    const fs::path outPath = dir / (stem + ".out");
    const fs::path errPath = dir / (stem + ".err");
    std::vector<std::string> words{BRISQUEL_CTL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env = environment;
    std::vector<char*> argv = Pointers(words);
    std::vector<char*> envp = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start brisquel-ctl");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("cannot wait for brisquel-ctl");
    }
    e2e::ProcessResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = e2e::ReadText(outPath);
    result.err = e2e::ReadText(errPath);
    std::error_code ignored;
    fs::remove(outPath, ignored);
    fs::remove(errPath, ignored);
    return result;
}

e2e::ProcessResult RunCtl(const e2e::Machine& machine, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--machine", machine.MachineDir().string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunCtlWith(all, {});
}

void WriteConfigFile(const e2e::Machine& machine, const std::string& windowsPath,
                     const pages::DriverEntry& driver, const std::string& traceOptions,
                     const std::string& globalLoggerOptions) {
    std::vector<int> states;
    for (std::size_t i = 0; i < 43; ++i)
        states.push_back(i % 3 == 0 ? 1 : 0);
    const std::vector<char> bytes =
        config::BuildConfigFile(driver, states, traceOptions, globalLoggerOptions);
    const fs::path path = HostPath(machine, windowsPath);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace ctltest
