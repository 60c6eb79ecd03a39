// brisquel: runs the program as a Qt desktop program on the simulated Windows machine kept in
// $BRISQUEL_MACHINE, or by default in ~/.local/state/brisquel/machine (made with the default settings the
// first time).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QApplication>

#include "app/BrisquelApp.h"
#include "platform/sim/SimMachine.h"
#include "resources/Resources.h"
#include "toolkit/qt/QtToolkit.h"

namespace {

std::filesystem::path MachineFolder() {
    if (const char* chosen = std::getenv("BRISQUEL_MACHINE"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && *home != '\0' ? home : ".") /
           ".local/state/brisquel/machine";
}

// Opens the machine in folder; a missing or empty folder gets a new machine with the default settings. A
// folder that holds something else is left alone.
bool UseMachine(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error) || std::filesystem::is_empty(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "brisquel: cannot create the machine folder %s: %s\n",
                         folder.string().c_str(), error.message().c_str());
            return false;
        }
        platform::sim::Machine::Create(folder);
    }
    platform::sim::UseMachine(folder);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("brisquel"));
    application.setQuitOnLastWindowClosed(false); // the program ends when its main window's run ends

    const std::filesystem::path folder = MachineFolder();
    try {
        if (!UseMachine(folder)) {
            return 1;
        }
    } catch (const platform::sim::MachineError& error) {
        std::fprintf(stderr, "brisquel: %s\n", error.what());
        return 1;
    }
    tk::qtui::SetMachineFolder(folder);
    application.setWindowIcon(tk::qtui::IconOf(res::kIdMainIcon));

    app::CBrisquelApp brisquel;
    brisquel.InitInstance();
    return 0;
}
