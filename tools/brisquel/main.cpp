// brisquel: runs the program as a Qt desktop program on the simulated Windows machine kept in
// $BRISQUEL_MACHINE, or by default in ~/.local/state/brisquel/machine (made with the default settings the
// first time, which it says once).
//
// A machine that is missing or damaged is shown in a message box with the file concerned and the brisquel-sim
// command that makes a new one; at start-up the program then ends, during a run the command fails and the
// window stays.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "app/BrisquelApp.h"
#include "platform/sim/SimMachine.h"
#include "resources/Resources.h"
#include "toolkit/qt/DialogView.h"
#include "toolkit/qt/QtToolkit.h"

namespace {

const QString kCaption = QStringLiteral("Brisquel");

std::filesystem::path MachineFolder() {
    if (const char* chosen = std::getenv("BRISQUEL_MACHINE"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && *home != '\0' ? home : ".") /
           ".local/state/brisquel/machine";
}

QString Local(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// Shows a message of the desktop program itself (not of the program's dialogs) and writes it to standard
// error as well.
void Tell(QMessageBox::Icon icon, const QString& text) {
    std::fprintf(stderr, "brisquel: %s\n", text.toLocal8Bit().constData());
    QMessageBox box(icon, kCaption, text, QMessageBox::Ok, tk::qtui::TopDialogWidget());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString MachineProblem(const std::filesystem::path& folder, const std::string& what) {
    return QStringLiteral("The simulated Windows machine cannot be used:\n%1\n\n"
                          "To make a new machine with the default settings in its place (everything on the "
                          "old one is lost), run:\n  brisquel-sim --machine \"%2\" init")
        .arg(Local(what), Local(folder.string()));
}

// Opens the machine in folder; a missing or empty folder gets a new machine with the default settings, and
// the user is told where. A folder that holds something else is left alone (and reported).
void UseMachine(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error) || std::filesystem::is_empty(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            throw platform::sim::MachineError("\"" + folder.string() +
                                              "\": cannot be created: " + error.message());
        }
        platform::sim::Machine::Create(folder);
        Tell(
            QMessageBox::Information,
            QStringLiteral("A new simulated Windows machine was made in\n  %1\nwith the default settings "
                           "(Windows 6.1, x64, all three drivers, administrator rights).\n\n"
                           "brisquel-sim --machine \"%1\" ... shows and changes it; BRISQUEL_MACHINE chooses "
                           "another folder.")
                .arg(Local(folder.string())));
    }
    platform::sim::UseMachine(folder);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tk::qtui::QtBackend backend;
    const tk::BackendScope installed(backend);
    application.setApplicationName(QStringLiteral("brisquel"));
    application.setQuitOnLastWindowClosed(false); // the program ends when its main window's run ends
    application.setWindowIcon(tk::qtui::IconOf(res::kIdMainIcon));

    const std::filesystem::path folder = MachineFolder();
    // A machine that fails during a run fails the command at hand: the platform call throws, the toolkit ends
    // the command and this reports it.
    platform::sim::SetMachineErrorHandler([](const platform::sim::MachineError& error) { throw error; });
    tk::qtui::SetFailureReporter([folder](const std::exception& error) {
        const QString text = MachineProblem(folder, error.what());
        std::fprintf(stderr, "brisquel: %s\n", text.toLocal8Bit().constData());
        QMessageBox box(QMessageBox::Critical, kCaption, text, QMessageBox::Ok, tk::qtui::TopDialogWidget());
        box.setTextFormat(Qt::PlainText);
        // Even the exit routine needs the machine (it saves the shown pages): the user can always end here.
        QPushButton* quit = box.addButton(QStringLiteral("&End Brisquel"), QMessageBox::DestructiveRole);
        box.exec();
        if (box.clickedButton() == quit) {
            std::exit(1);
        }
    });
    try {
        UseMachine(folder);
        tk::qtui::SetMachineFolder(folder);
        app::CBrisquelApp brisquel;
        brisquel.InitInstance();
    } catch (const platform::sim::MachineError& error) {
        // At start-up, before the main window could be shown: the program cannot run.
        Tell(QMessageBox::Critical, MachineProblem(folder, error.what()));
        return 1;
    }
    return 0;
}
