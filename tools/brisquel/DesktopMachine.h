// The simulated machine under the desktop program: which folder, its first making, and how the user hears of
// a machine that cannot be used. Shared by brisquel and the runner that plays scripts on its widgets.
#pragma once

#include <filesystem>

#include <QString>

#include "platform/sim/SimMachine.h"
#include "toolkit/qt/QtToolkit.h"

namespace desktop {

// $BRISQUEL_MACHINE, or ~/.local/state/brisquel/machine.
std::filesystem::path MachineFolder();

// The program's caption, which every message box of the desktop program carries as the program's own do.
QString Caption();

// brisquel-sim as this program finds it: beside it (installed), or in the build tree's folder of the tool
// beside this one's (built); else the bare name, to be found on the PATH.
std::filesystem::path SimProgram();

// The message for a machine that cannot be used: one this user may not write says so (its files are fine);
// a missing or damaged one gets the command that makes a new one, once and quoted.
QString MachineProblem(const std::filesystem::path& folder, const platform::sim::MachineError& error);

// The Windows paths of the machine in folder as its file dialogs reach them: the machine's own mapping.
tk::qtui::PathResolver MachinePaths(const std::filesystem::path& folder);

// From now on a platform call the machine fails posts the machine's message through backend (shown before the
// program's own message about the failed call) and fails as Windows' call would; a command the machine ends
// otherwise shows it with a way to end the program. backend must outlive the run.
void ReportMachineProblems(const std::filesystem::path& folder, tk::qtui::QtBackend& backend);

// Opens the machine in folder; a missing or empty folder gets a new machine with the default settings, and
// the user is told where. Throws MachineError.
void UseMachine(const std::filesystem::path& folder, tk::qtui::QtBackend& backend);

} // namespace desktop
