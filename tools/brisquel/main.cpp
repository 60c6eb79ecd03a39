// brisquel: runs the program as a Qt desktop program on the simulated Windows machine kept in
// $BRISQUEL_MACHINE, or by default in ~/.local/state/brisquel/machine (made with the default settings the
// first time, which it says once).
//
// A machine that cannot be used is shown in a message box: one this user may not write as such, a missing or
// damaged one with the file concerned and the brisquel-sim command that makes a new one. At start-up the
// program then ends; during a run the platform call fails as on Windows, and the program's own message about
// the failed operation follows.
#include <cstdio>

#include <QApplication>

#include "app/BrisquelApp.h"
#include "resources/Resources.h"
#include "toolkit/qt/FirstPaint.h"
#include "toolkit/qt/FontDatabaseLoader.h"
#include "toolkit/qt/QtToolkit.h"
#include "tools/brisquel/DesktopMachine.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Read while the machine is opened and the main window's model is made, which need no fonts.
    const tk::qtui::FontDatabaseLoader fonts;
    const std::filesystem::path folder = desktop::MachineFolder();
    // The file dialogs reach the machine's drives through the machine's own mapping of Windows paths.
    tk::qtui::QtBackend backend(desktop::MachinePaths(folder));
    const tk::BackendScope installed(backend);
    application.setApplicationName(QStringLiteral("brisquel"));
    application.setQuitOnLastWindowClosed(false); // the program ends when its main window's run ends
    application.setWindowIcon(tk::qtui::IconOf(res::kIdMainIcon));
    tk::qtui::ReportFirstPaint();

    desktop::ReportMachineProblems(folder, backend);
    try {
        desktop::UseMachine(folder, backend);
        app::CBrisquelApp brisquel;
        brisquel.InitInstance();
    } catch (const platform::sim::MachineError& error) {
        // At start-up, before the main window could be shown: the program cannot run.
        const QString text = desktop::MachineProblem(folder, error);
        std::fprintf(stderr, "brisquel: %s\n", text.toLocal8Bit().constData());
        backend.ShowMessage(nullptr, desktop::Caption(), text, tk::MessageIcon::Error);
        return 1;
    }
    return 0;
}
