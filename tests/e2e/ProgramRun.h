// Runs the real tools on a simulated machine for end-to-end tests: each Machine is a fresh folder made with
// brisquel-sim, on which brisquel-script plays a script and hands back its transcript.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

struct ProcessResult {
    int exitCode = -1;
    std::string out; // standard output
    std::string err; // standard error
};

class Machine {
public:
    // A new machine in a fresh temporary folder: brisquel-sim init with these options (a test failure when
    // the init is refused).
    explicit Machine(const std::vector<std::string>& initOptions = {});
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

    // The machine's own folder (the one brisquel-sim and brisquel-script are given).
    std::filesystem::path MachineDir() const { return dir_ / "machine"; }

    // brisquel-sim --machine DIR args...
    ProcessResult Sim(const std::vector<std::string>& args) const;
    // The same, recording a test failure unless it exits 0.
    void Setup(const std::vector<std::string>& args) const;
    // The machine as brisquel-sim show prints it.
    nlohmann::json Show() const;
    // A value under HKEY_LOCAL_MACHINE\keyPath as show prints it ({"type": ..., "data": ...}); null when the
    // value does not exist.
    nlohmann::json RegistryValue(std::string_view keyPath, std::string_view name) const;
    // The REG_SZ text of a value under HKEY_LOCAL_MACHINE\keyPath, or nothing when the value does not exist.
    std::optional<std::string> RegistryText(std::string_view keyPath, std::string_view name) const;
    // Every file of the machine by Windows path ("C:\Program Files\...").
    std::vector<std::string> Files() const;
    // The size of a file of the machine, or nothing when it does not exist.
    std::optional<std::uintmax_t> FileSize(std::string_view windowsPath) const;
    // Its contents, byte for byte.
    std::optional<std::string> FileContents(std::string_view windowsPath) const;

    // brisquel-script --machine DIR on a script with this text.
    ProcessResult Run(std::string_view script) const;
    // The same with another runner of the same command line and transcript (the desktop backend's).
    ProcessResult Run(std::string_view script, const std::filesystem::path& runner) const;

private:
    std::optional<std::filesystem::path> HostFile(std::string_view windowsPath) const;
    std::filesystem::path dir_;
};

// A temporary folder of its own inside parent, for one run's files (so that runs may go on side by side); it
// goes, with everything in it, at the end of its life.
class RunFolder {
public:
    explicit RunFolder(const std::filesystem::path& parent);
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder();
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs program with args, standard input from /dev/null and its output collected in files of folder; waits
// for its end. environment, when given, is the program's whole environment ("NAME=value" each); else it
// inherits this process's.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const RunFolder& folder,
                         const std::optional<std::vector<std::string>>& environment = std::nullopt);

// Splits a command line the way a shell would for simple words: blanks separate words, double quotes group a
// word with blanks; backslashes stand for themselves.
std::vector<std::string> SplitWords(std::string_view line);

std::string ReadText(const std::filesystem::path& path);

} // namespace e2e
