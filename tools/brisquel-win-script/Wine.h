// What brisquel-win-script needs of the host to run BrisquelScript.exe: a Wine prefix whose drive C: is the
// machine's drive, a private virtual X server for its windows, and the program's process under Wine.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace winscript {

// Where the host's tools are; each can be set in the environment.
struct WineSettings {
    std::filesystem::path wine;       // BRISQUEL_WINE: the loader, /usr/lib/wine/wine64
    std::filesystem::path wineserver; // BRISQUEL_WINESERVER: /usr/lib/wine/wineserver64
    std::filesystem::path prefix;     // BRISQUEL_WIN_SCRIPT_PREFIX: the prepared prefix each run starts from
    int timeoutSeconds = 300;         // BRISQUEL_WIN_SCRIPT_TIMEOUT: the longest a run may take
    static WineSettings FromEnvironment();
};

// A run's own prefix, made from the prepared one (which is made first when missing, once for all the runs
// on this host). Its drive C: is the machine's drive_c: the file dialogs show the machine's files. Wine
// itself needs its system folders on C:, so C:\windows and C:\users are links into the prepared prefix for as
// long as the run lasts. Removed with the run, links included.
class RunPrefix {
public:
    RunPrefix(const WineSettings& settings, const std::filesystem::path& machineDrive);
    RunPrefix(const RunPrefix&) = delete;
    RunPrefix& operator=(const RunPrefix&) = delete;
    ~RunPrefix();

    const std::filesystem::path& Path() const { return path_; }
    // The run's folder, beside the prefix, for its logs.
    const std::filesystem::path& Folder() const { return folder_; }
    // The environment of a Wine process in the prefix ("NAME=VALUE").
    std::vector<std::string> Variables() const;

private:
    void Remove() noexcept;
    const WineSettings& settings_;
    std::filesystem::path folder_, path_;
    std::vector<std::filesystem::path> links_; // made in the machine's drive, removed again
};

// A virtual X server of its own (1280 x 1024), reachable only with the key it was started with.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::filesystem::path& folder);
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay();

    const std::string& Display() const { return display_; }
    const std::filesystem::path& Authority() const { return clientAuthority_; }

private:
    void Stop() noexcept;
    pid_t server_ = -1;
    std::string display_;
    std::filesystem::path clientAuthority_;
};

// A process started with the environment of this one and the variables given ("NAME=VALUE"), in folder cwd,
// its standard input from /dev/null and its output into log, in a process group of its own.
pid_t StartProcess(const std::vector<std::string>& args, const std::vector<std::string>& variables,
                   const std::filesystem::path& cwd, const std::filesystem::path& log);
// Waits for the process to end, at most seconds (then it is killed with its group); its exit status, or 128
// and the signal's number.
int WaitProcess(pid_t process, int seconds);

} // namespace winscript
