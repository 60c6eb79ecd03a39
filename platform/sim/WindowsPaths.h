// Windows paths of the machine and the host paths inside its folder that hold them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace platform::sim {

inline constexpr Status kErrorInvalidName = 123;

// The folder of the program, which relative paths start from.
inline constexpr std::string_view kProgramFolder = "C:\\Program Files\\Harlune\\Brisquel";

// Maps a Windows path to the host path inside machineDir that holds it. Every folder on the way must exist
// (its name found regardless of letter case); the last name is the existing entry of that name in any letter
// case, else the name as given. Returns 0, 3 for a missing folder or a refused path, 123 for a forbidden
// character.
Status ResolveWindowsPath(const std::filesystem::path& machineDir, std::string_view windowsPath,
                          std::filesystem::path* host);

// Every regular file of the machine's drive folders as a Windows path ("C:\Dir\f.etl"), sorted.
std::vector<std::string> ListMachineFiles(const std::filesystem::path& machineDir);

} // namespace platform::sim
