// BrisquelScript.exe: the program on the native Win32 dialogs, played by a script (Player.h), with its
// platform calls served by brisquel-win-script from a simulated machine (platform/remote). Started by
// brisquel-win-script under Wine, never by hand: it finds its server in the environment.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/BrisquelApp.h"
#include "platform/remote/RemotePlatform.h"
#include "toolkit/scripted/ScriptedToolkit.h"
#include "toolkit/win32/Win32Toolkit.h"
#include "tools/brisquel-win-script/Calls.h"
#include "tools/brisquel-win-script/Player.h"

namespace {

// "HOST:PORT:TOKEN"
platform::remote::Channel Connect() {
    const char* server = std::getenv(winscript::kServerVariable);
    const std::string text = server != nullptr ? server : "";
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        throw std::runtime_error(std::string(winscript::kServerVariable) + " does not say HOST:PORT:TOKEN");
    const int port = std::atoi(text.substr(first + 1, second - first - 1).c_str());
    return platform::remote::ConnectChannel(text.substr(0, first), static_cast<std::uint16_t>(port),
                                            text.substr(second + 1));
}

[[noreturn]] void End(int status) {
    platform::remote::Extra(winscript::kCallEnd, std::to_string(status));
    std::fflush(nullptr);
    std::_Exit(status); // the run stops at once: no handler, no exit routine runs after it
}

} // namespace

int main() {
    platform::remote::Channel channel;
    try {
        channel = Connect();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "BrisquelScript: %s\n", error.what());
        return 1;
    }
    platform::remote::UseChannel(&channel);
    try {
        const std::string script = platform::remote::Extra(winscript::kCallScript, {});
        tk::win32::Initialise();
        tk::win32::Win32Backend backend;
        const tk::BackendScope installed(backend);
        winscript::Player player(
            script, [](const std::string& line) { platform::remote::Extra(winscript::kCallPrint, line); },
            [](int status) { End(status); });
        backend.SetObserver(&player);
        player.Start();
        app::CBrisquelApp application;
        application.InitInstance();
        backend.SetObserver(nullptr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "BrisquelScript: %s\n", error.what());
        End(1);
    }
    End(tk::scripted::kEnded);
}
