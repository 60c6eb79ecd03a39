// The simulated machine a fuzz target works on: one per process, in a private temporary folder (in memory,
// under /dev/shm, where there is one) that goes when the process ends, reset between inputs.
#pragma once

#include <filesystem>
#include <string>

namespace fuzz {

// The folder that holds the machine's folder and nothing else the program may touch.
const std::filesystem::path& RootDir();
// The machine's folder. The first call creates the machine and makes the program's platform calls act on it.
const std::filesystem::path& MachineDir();
// Makes the machine new again: no registry, no session, no file but the empty drive.
void ResetMachine();
// Writes bytes into a file of the machine by its Windows path ("C:\f.bqc"); false when the path is refused.
bool WriteMachineFile(const std::string& windowsPath, const std::string& bytes);
// True when the root folder holds the machine's folder alone: nothing was written beside it.
bool NothingBesideTheMachine();

} // namespace fuzz
