/*
 * Ties the desktop program to the folder that holds its simulated Windows machine, from choosing
 * and filling that folder to wording what went wrong with it. MachineProblem makes the text for
 * both failure routes: the handler for failed platform calls, which posts a notice, and the
 * backend's failure reporter, which shows a message with a way out. ReportMachineProblems sets up
 * both and fills the two file-wide variables the handler reads. UseMachine throws its own failures
 * to the caller.
 */
#include "tools/brisquel/DesktopMachine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include <QCoreApplication>
#include <QDialog>

#include "platform/sim/WindowsPaths.h"
#include "resources/Resources.h"

namespace desktop {

namespace fs = std::filesystem;

namespace {

// What the machine's error handler (a plain function) reports on, and where.
fs::path machineFolder;
// Not owned, and null until ReportMachineProblems runs; until then a problem goes to stderr alone.
tk::qtui::QtBackend* reporter = nullptr;

QString Local(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// A word of a shell command in double quotes.
QString Quoted(const QString& word) {
    QString quoted = word;
    // Backslashes are doubled first, or those added before the other characters would be doubled
    // too. For example a"$b becomes "a\"\$b" with its outer quotes.
    quoted.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
    quoted.replace('$', QStringLiteral("\\$")).replace('`', QStringLiteral("\\`"));
    return '"' + quoted + '"';
}

// A word of a shell command: quoted when it holds anything a shell would read otherwise.
QString ShellWord(const QString& word) {
    for (const QChar c : word) {
        // Letters and digits of any script pass unquoted; a space, a tilde or a colon, for
        // instance, brings the quotes.
        if (!c.isLetterOrNumber() && !QStringLiteral("/._+-,=").contains(c)) {
            return Quoted(word);
        }
    }
    return word;
}

void Log(const QString& text) {
    std::fprintf(stderr, "brisquel: %s\n", text.toLocal8Bit().constData());
}

void PostMachineProblem(const platform::sim::MachineError& error) {
    const QString text = MachineProblem(machineFolder, error);
    Log(text);
    if (reporter != nullptr) {
        reporter->PostNotice(Caption(), text, tk::MessageIcon::Error);
    }
}

} // namespace

fs::path MachineFolder() {
    // A variable set to nothing counts as unset, here and for HOME below, which then gives way to
    // the current directory.
    if (const char* chosen = std::getenv("BRISQUEL_MACHINE"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr && *home != '\0' ? home : ".") / ".local/state/brisquel/machine";
}

QString Caption() {
    const res::DialogTemplate* main = res::FindDialog(res::kIdMainDialog);
    return tk::qtui::FromAnsi(main != nullptr ? main->caption : std::string("Brisquel"));
}

fs::path SimProgram() {
    const fs::path here = QCoreApplication::applicationDirPath().toStdString();
    std::error_code error;
    // For a program in build/brisquel the second candidate is build/brisquel-sim/brisquel-sim.
    // With the error code passed, a candidate that does not exist is skipped instead of throwing.
    for (const fs::path& candidate :
         {here / "brisquel-sim", here.parent_path() / "brisquel-sim" / "brisquel-sim"}) {
        if (fs::is_regular_file(candidate, error)) {
            return fs::weakly_canonical(candidate, error);
        }
    }
    return "brisquel-sim";
}

QString MachineProblem(const fs::path& folder, const platform::sim::MachineError& error) {
    const QString where = Local(folder.string());
    if (error.GetKind() == platform::sim::MachineError::Kind::Unwritable) {
        return QStringLiteral("The simulated Windows machine in %1 cannot be written by this user (%2).\n\n"
                              "Nothing on it is damaged. Give this user write access to the folder and its "
                              "files, or run Brisquel as the user they belong to.")
            .arg(where, Local(error.Problem()));
    }
    // One arg call fills all the places at once, so a percent sign and digit within a folder's
    // name are not taken for a place.
    return QStringLiteral("The simulated Windows machine in %1 cannot be used:\n%2\n\n"
                          "To make a new machine with the default settings in its place (everything on the "
                          "old one is lost), run:\n%3 --machine %4 init")
        .arg(where, Local(error.Problem()), ShellWord(Local(SimProgram().string())), Quoted(where));
}

tk::qtui::PathResolver MachinePaths(const fs::path& folder) {
    // The folder is captured by value, so the resolver stays usable after the caller's path is
    // gone.
    return [folder](std::string_view windowsPath, fs::path* host) -> unsigned {
        return platform::sim::ResolveWindowsPath(folder, windowsPath, host);
    };
}

void ReportMachineProblems(const fs::path& folder, tk::qtui::QtBackend& backend) {
    // Both variables are set before the handler is registered, so its first call already finds
    // them.
    machineFolder = folder;
    reporter = &backend;
    platform::sim::SetMachineErrorHandler(&PostMachineProblem);
    backend.SetFailureReporter([folder, &backend](const std::exception& error) {
        // Null for other exceptions, whose own text is then shown unchanged.
        const auto* machine = dynamic_cast<const platform::sim::MachineError*>(&error);
        const QString text = machine != nullptr ? MachineProblem(folder, *machine) : Local(error.what());
        Log(text);
        // Even the exit routine needs the machine (it saves the shown pages): the user can always end here.
        const int chosen =
            backend.ShowMessage(backend.TopDialogWidget(), Caption(), text, tk::MessageIcon::Error,
                                {QStringLiteral("OK"), QStringLiteral("&End Brisquel")});
        // The second button has index 1; any other answer returns and lets the program go on. The
        // exit runs no destructors of objects on the stack.
        if (chosen == 1) {
            std::exit(1);
        }
    });
}

void UseMachine(const fs::path& folder, tk::qtui::QtBackend& backend) {
    std::error_code error;
    // On an error is_empty answers false, so an existing folder that cannot be read is not given a
    // new machine but goes on to the opening below.
    if (!fs::exists(folder, error) || fs::is_empty(folder, error)) {
        fs::create_directories(folder, error);
        // The error code is tested, not the result, because create_directories also returns false
        // for a folder that already exists.
        if (error) {
            throw platform::sim::MachineError("\"" + folder.string() +
                                              "\": cannot be created: " + error.message());
        }
        platform::sim::Machine::Create(folder);
        const QString where = Local(folder.string());
        backend.ShowMessage(
            nullptr, Caption(),
            QStringLiteral("A new simulated Windows machine was made in\n%1\nwith the default settings "
                           "(Windows 6.1, x64, all three drivers, administrator rights).\n\n"
                           "%2 --machine %3 ... shows and changes it; BRISQUEL_MACHINE chooses another "
                           "folder.")
                .arg(where, ShellWord(Local(SimProgram().string())), Quoted(where)),
            tk::MessageIcon::Information);
    }
    platform::sim::UseMachine(folder);
}

} // namespace desktop
