// Windows paths of the machine, and the host files inside its folder that hold them.
//
// Every file is reached from the drive's folder one name at a time, through open folders, never following a
// symbolic link (on Linux through openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it,
// else name by name with O_NOFOLLOW), so no path and no link swapped in meanwhile leads out of the machine.
// Only regular files and folders are used: anything else (a FIFO, a device, a socket) is opened without
// waiting and refused, and a file with more than one link is never written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "machine/Types.h"
#include "machine/UniqueFd.h"

namespace machine {

// The folder of the program, which relative paths start from.
inline constexpr std::string_view kProgramFolder = "C:\\Program Files\\Harlune\\Brisquel";

// Maps a Windows path to the host path inside machineDir that holds it ("C:\\" maps to the drive's folder).
// Every folder on the way must exist (its name found regardless of letter case) and be a real folder, not a
// link; the last name is the existing entry of that name in any letter case, else the name as given. Returns
// 0, 3 for a missing folder or a refused path, 123 for a forbidden character. For showing and choosing files
// only: what is read or written goes through OpenMachineFile.
Status ResolveWindowsPath(const std::filesystem::path& machineDir, std::string_view windowsPath,
                          std::filesystem::path* host);

// Write empties the file; Write, Append and Update create it; Update keeps what it holds and writes where
// it is told; UpdateExisting does the same to a file that exists (kErrorFileNotFound when it does not);
// CreateNew only creates (kErrorFileExists when it exists)
enum class FileAccess { Read, Write, Append, Update, UpdateExisting, CreateNew };

// One spelling of a path for every spelling that names the same file: a full path ("c:\dir\f.etl") with
// slashes as backslashes, "." and ".." taken out, the trailing dots and blanks of names dropped and letters
// folded to lower case, a relative path counted from the program's folder. Returns 0, or the status a file
// call gives for a path it refuses.
Status CanonicalWindowsPath(std::string_view windowsPath, std::string* canonical);
// A UNC name of a share ("\\server\share\f.etl", also with slashes), not a device name ("\\.\x",
// "\\?\x").
bool IsNetworkPath(std::string_view windowsPath);

// Opens a file of the machine. Returns 0 and the open file, or Windows' status: 2 (no such file), 3 (no such
// folder, or a refused path or link), 5 (a folder, not a regular file, a file with other links when
// writing, or no permission), 123.
Status OpenMachineFile(const std::filesystem::path& machineDir, std::string_view windowsPath,
                       FileAccess access, UniqueFd* file);
// Removes a regular file: 0, 2, 3, 5 (a folder or not a regular file), 123.
Status RemoveMachineFile(const std::filesystem::path& machineDir, std::string_view windowsPath);
// The names of the regular files in a folder of the machine that begin with prefix, letter case aside: 0, or
// 3 for a missing folder or a refused path.
Status ListMachineFolder(const std::filesystem::path& machineDir, std::string_view windowsFolder,
                         std::string_view prefix, std::vector<std::string>* names);
// Moves replacement to target's name, replacing target: 0, 2 (no replacement), 3, 5, 123.
Status ReplaceMachineFile(const std::filesystem::path& machineDir, std::string_view target,
                          std::string_view replacement);
// Creates the folder and its missing parents below the drive (for Windows' own folders).
void CreateMachineFolders(const std::filesystem::path& machineDir, std::string_view windowsFolder);

// Every regular file of the machine's drive folders as a Windows path ("C:\Dir\f.etl"), sorted.
std::vector<std::string> ListMachineFiles(const std::filesystem::path& machineDir);

} // namespace machine
