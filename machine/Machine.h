// The simulated Windows machine: a folder that holds one machine, which every process opening the same folder
// shares. The tools and the tests use it directly; the program reaches it only through platform/Platform.h,
// whose simulated backend (platform/sim) adapts it.
//
// What the folder holds:
//   machine.db     an SQLite database (write-ahead log, so readers never wait for a writer): the Windows
//                  version, architecture, WOW64 and administrator settings, the installed drivers, the
//                  registry (HKEY_LOCAL_MACHINE only), the trace sessions with their providers, and the
//                  faults with their counts. Every function here and every platform call is one transaction,
//                  so processes sharing the machine never lose or half-see each other's changes.
//   drive_c/ ...   the files of drive C: ("C:\Dir\f.etl" is drive_c/Dir/f.etl)
//
// Windows paths: "X:\..." (or with forward slashes) is drive_x/...; a relative path counts from the program's
// folder, "C:\Program Files\Harlune\Brisquel". Names compare case-insensitively as on Windows. A path that
// would leave its drive ("C:\..\x"), a path beginning with a slash or backslash (a host path, a UNC name or a
// device name such as "\\.\x"), a drive-relative path ("C:x") and a reserved device name (NUL, CON, COM1,
// ...) are refused as a missing folder (status 3); characters Windows forbids in names give status 123.
//
// Every function of Machine throws MachineError when the folder holds no machine, a machine of an older
// version or a damaged database (the message names the file and the command that makes a new machine). Faults
// and the administrator setting never apply to these functions: they act on the program's platform calls
// only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include "machine/Drive.h"
#include "machine/TraceLog.h"
#include "machine/Types.h"

namespace machine {

class Machine {
public:
    // Creates the machine in dir, or resets the one there: empty registry, no session, no fault, the folders
    // drive_c/ and drive_c/Program Files/Harlune/Brisquel/ (other drive folders and their files go).
    static Machine Create(const std::filesystem::path& dir, const MachineOptions& options = {});
    // Opens the machine in dir; throws MachineError when dir holds none.
    explicit Machine(std::filesystem::path dir);

    const std::filesystem::path& Dir() const { return dir_; }
    MachineOptions Options() const;
    void SetAdmin(bool admin);
    void SetDrivers(const std::vector<std::string>& drivers);

    // Registry, by full key path ("HKEY_LOCAL_MACHINE\Software\Harlune Corporation\Brisquel"; letter case and
    // a trailing backslash do not matter). Setting creates the key and its parents.
    bool KeyExists(std::string_view keyPath) const;
    std::optional<RegValue> Value(std::string_view keyPath, std::string_view name) const;
    void SetValue(std::string_view keyPath, std::string_view name, const RegValue& value);
    bool DeleteValue(std::string_view keyPath, std::string_view name); // false when it does not exist
    bool DeleteKeyTree(std::string_view keyPath);                      // false when it does not exist
    // A key's last write time (100-ns steps since 1601), as RegQueryInfoKey gives it: when it was made or a
    // value of it was last set or deleted. 0 for a key last written before the machine kept these times;
    // nothing when the key does not exist.
    std::optional<std::uint64_t> KeyWriteTime(std::string_view keyPath) const;
    // The names of the key's direct subkeys, sorted without letter case; none when the key does not exist.
    std::vector<std::string> Subkeys(std::string_view keyPath) const;
    // Every key by full path in the letter case it was created with, sorted, parents before children.
    std::vector<std::string> Keys() const;
    // regedit's text of the key and every key below it (of the whole registry for "HKEY_LOCAL_MACHINE"), or
    // nothing when the key does not exist. asFile: exactly as regedit writes a file (version 5 in UTF-16LE
    // with a byte-order mark, REGEDIT4 in ANSI, lines ending in CR LF); else a text for reading: version 5 in
    // UTF-8, REGEDIT4 in ANSI, lines ending in LF. Both are read back by ImportRegistry.
    std::optional<std::string> ExportRegistry(std::string_view keyPath, RegFormat format, bool asFile) const;
    // Loads a regedit file of either version (its keys and values, its key and value deletions) in one
    // transaction. A fault in the file throws MachineError naming fileName and its line; nothing is changed.
    // view32: the file's keys are those a 32-bit program sees (HKLM\Software is Software\Wow6432Node).
    void ImportRegistry(std::string_view bytes, const std::string& fileName, bool view32 = false);
    // The same from a file of the host: a regular file of at most kMaxRegFileSize bytes (anything else is
    // refused before it is read, without waiting on it), whose reading stops at a first line that is no
    // registry file's header.
    void ImportRegistryFile(const std::filesystem::path& file, bool view32 = false);

    // Trace sessions, in the order they were started.
    std::vector<SessionInfo> Sessions() const;
    std::optional<SessionInfo> FindSession(std::string_view name) const;
    // The log files of a running session that writes one: the one it writes now, its size (nothing when it
    // is missing), and in new-file mode its number in the series and how many files of the series are there.
    struct LogFiles {
        std::string current; // a Windows path
        std::optional<std::uint64_t> size;
        std::uint32_t number = 0; // 0 but in new-file mode
        std::uint32_t count = 0;  // the files of the series present (new-file mode), else 0 or 1
    };
    std::optional<LogFiles> SessionLogFiles(std::string_view name) const;
    // A session started by another tool: real-time without a log file, else sequential writing logFile.
    // Returns the status StartTrace would (0, 183, 161, 1450, 3, ...).
    Status StartSession(std::string_view name, std::string_view logFile = {});
    Status StopSession(std::string_view name); // 0 or 4201
    // Drops every session and starts the Global Logger session from the registry, as Windows does at boot.
    // Returns 0, or the status that kept the Global Logger from starting.
    Status Boot();
    // The last boot, or nothing before the first.
    std::optional<BootRecord> LastBoot() const;

    // The installed drivers that are loaded (their providers registered).
    std::vector<std::string> LoadedDrivers() const;
    // Unloads or loads an installed driver (Drivers.h); false when it is not installed.
    bool SetDriverLoaded(std::string_view name, bool loaded);
    // The loaded driver writes events (Drive.h).
    DriveOutcome Drive(std::string_view name, std::uint64_t events, std::uint64_t seed);
    // Reads a log file of the machine (a Windows path) as ReadTraceLog does; throws MachineError for a
    // missing file and for one that is not a log file of the machine.
    void ReadTraceLogFile(std::string_view windowsPath,
                          const std::function<void(const TraceLogHeaderInfo&)>& header,
                          const std::function<void(const TraceEvent&)>& event) const;

    // Every file of the machine's drives by Windows path ("C:\Dir\f.etl"), sorted.
    std::vector<std::string> Files() const;
    // The host path of a Windows path of this machine, or nothing when the path is refused.
    std::optional<std::filesystem::path> HostPath(std::string_view windowsPath) const;

    void AddFault(const Fault& fault); // its `seen` count starts at 0
    void ClearFaults();
    std::vector<Fault> Faults() const;

    // The whole machine as brisquel-sim show prints it (one JSON object).
    std::string ShowJson() const;

    // Makes dest (a new or empty folder) a copy of the machine: its database as one consistent snapshot,
    // written by SQLite (copying machine.db by hand misses what is still in machine.db-wal while a process
    // has it open), and its drives' files.
    void CopyTo(const std::filesystem::path& dest) const;

private:
    explicit Machine(std::filesystem::path dir, bool checked);
    std::filesystem::path dir_;
};

} // namespace machine
