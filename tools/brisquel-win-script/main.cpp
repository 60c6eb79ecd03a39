// brisquel-win-script --machine DIR SCRIPT
// Runs the whole program on the native Win32 dialogs under Wine (BrisquelScript.exe), on the simulated
// machine in DIR, with SCRIPT playing the user by real mouse and key input; prints the same transcript as
// brisquel-script and ends with the same exit status: 0 when the program ended, 2 after an error of the
// script (or of the command line), 3 when a dialog stayed open after the script had run out, 1 when the
// machine cannot be used or another failure stops the run, with a one-line message.
//
// This process serves the program's platform calls from the machine over a loopback connection that only the
// program is told the key of. Wine's drive C: is the machine's drive_c, so that the real file dialogs show
// the machine's files. The exe is BRISQUEL_WIN_SCRIPT_EXE, or BrisquelScript.exe beside this program; see
// Wine.h for the other settings.
#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/Excerpt.h"
#include "platform/remote/Channel.h"
#include "platform/remote/PlatformServer.h"
#include "platform/sim/SimMachine.h"
#include "toolkit/scripted/ScriptedToolkit.h"
#include "tools/brisquel-win-script/Calls.h"
#include "tools/brisquel-win-script/Wine.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void ThrowMachineError(const platform::sim::MachineError& error) {
    throw error;
}

fs::path ExePath(const char* argv0) {
    if (const char* exe = std::getenv("BRISQUEL_WIN_SCRIPT_EXE"); exe != nullptr && *exe != '\0')
        return exe;
    return fs::absolute(fs::path(argv0)).parent_path() / "BrisquelScript.exe";
}

// Ends the program's process group when the run takes longer than its bound.
class Watchdog {
public:
    Watchdog(pid_t group, int seconds)
        : thread_([this, group, seconds] {
              std::unique_lock lock(mutex_);
              if (!wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                  fired_ = true;
                  ::kill(-group, SIGKILL);
              }
          }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool Fired() {
        const std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false, fired_ = false;
    std::thread thread_;
};

std::string Tail(const fs::path& log) {
    std::ifstream in(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

int Main(int argc, char** argv) {
    CLI::App cli{
        "Runs Brisquel on the native Win32 dialogs under Wine, on a simulated machine, with a script of "
        "user actions, and prints a transcript."};
    std::string machine;
    std::string scriptPath;
    cli.add_option("--machine", machine, "the folder of the simulated machine")->required();
    cli.add_option("SCRIPT", scriptPath, "the script of user actions")->required();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return cli.exit(error);
        std::cerr << core::Excerpt(error.what()) << "\nRun with --help for more information.\n";
        return tk::scripted::kScriptError;
    }
    std::ifstream file(scriptPath, std::ios::binary);
    if (!file) {
        std::cerr << "brisquel-win-script: cannot read the script " << core::Excerpt(scriptPath) << "\n";
        return tk::scripted::kScriptError;
    }
    const std::string script{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    try {
        platform::sim::UseMachine(machine);
    } catch (const std::exception& error) {
        std::cerr << "brisquel-win-script: " << error.what() << "\n";
        return tk::scripted::kScriptError;
    }
    platform::sim::SetMachineErrorHandler(&ThrowMachineError);
    const fs::path exe = ExePath(argv[0]);
    if (!fs::is_regular_file(exe)) {
        std::cerr << "brisquel-win-script: no " << exe.string()
                  << " (bash scripts/test-windows-e2e builds it; BRISQUEL_WIN_SCRIPT_EXE may name another)\n";
        return 1;
    }

    const winscript::WineSettings settings = winscript::WineSettings::FromEnvironment();
    const fs::path drive = fs::path(machine) / "drive_c";
    const winscript::RunPrefix prefix(settings, drive);
    const winscript::VirtualDisplay display(prefix.Folder());
    platform::remote::ChannelListener listener;
    const std::string token = platform::remote::NewToken();

    // Started where the program's own folder is, as from its shortcut: the file dialogs open there.
    fs::path cwd = drive / "Program Files" / "Harlune" / "Brisquel";
    if (!fs::is_directory(cwd))
        cwd = drive;
    const fs::path log = prefix.Folder() / "wine.log";
    std::vector<std::string> variables = prefix.Variables();
    variables.insert(variables.end(),
                     {"DISPLAY=" + display.Display(), "XAUTHORITY=" + display.Authority().string(),
                      std::string(winscript::kServerVariable) +
                          "=127.0.0.1:" + std::to_string(listener.Port()) + ":" + token});
    const pid_t wine = winscript::StartProcess({settings.wine.string(), exe.string()}, variables, cwd, log);

    std::optional<int> status;
    std::string failure;
    {
        Watchdog watchdog(wine, settings.timeoutSeconds);
        try {
            platform::remote::Channel channel = listener.Accept(token, settings.timeoutSeconds * 1000);
            platform::remote::ServePlatform(channel, [&](std::uint32_t call, const std::string& payload) {
                if (call == winscript::kCallScript)
                    return script;
                if (call == winscript::kCallPrint) {
                    std::cout << payload << '\n' << std::flush;
                } else if (call == winscript::kCallEnd) {
                    status = std::atoi(payload.c_str());
                } else {
                    throw platform::remote::ChannelError("unknown call " + std::to_string(call));
                }
                return std::string();
            });
        } catch (const platform::sim::MachineError&) {
            ::kill(-wine, SIGKILL);
            winscript::WaitProcess(wine, 30);
            throw;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (watchdog.Fired())
            failure = "the program did not end within " + std::to_string(settings.timeoutSeconds) + " s";
    }
    const int wineStatus = winscript::WaitProcess(wine, 60);
    if (status)
        return *status;
    std::cerr << "brisquel-win-script: "
              << (failure.empty() ? "the program ended with status " + std::to_string(wineStatus) : failure)
              << "\n"
              << Tail(log);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "brisquel-win-script: " << error.what() << "\n";
    } catch (...) {
        std::cout.flush();
        std::cerr << "brisquel-win-script: internal error\n";
    }
    return 1;
}
