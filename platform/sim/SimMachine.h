// The simulated Windows machine: a folder that holds one machine, which every process opening the same folder
// shares. This header is for the tools and the tests; the program itself reaches the machine only through
// platform/Platform.h once UseMachine has chosen it.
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

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace platform::sim {

// The machine's files are missing or cannot be read; what() is one line naming the file (and line).
class MachineError : public std::runtime_error {
public:
    // What the user can do about it differs: a machine this user may not write needs other rights, not a new
    // machine.
    enum class Kind { Unusable, Unwritable };

    using std::runtime_error::runtime_error;
    // problem: what is wrong, for a message of its own: what() without the advice that follows it (how to
    // make a new machine); for a machine this user may not write, the file and the reason alone.
    MachineError(const std::string& what, Kind kind, std::string problem)
        : std::runtime_error(what), kind_(kind), problem_(std::move(problem)) {}

    Kind GetKind() const { return kind_; }
    std::string Problem() const { return problem_.empty() ? what() : problem_; }

private:
    Kind kind_ = Kind::Unusable;
    std::string problem_;
};

enum class Architecture { X86, X64, Ia64 };
// "x86", "x64", "ia64".
std::string ArchitectureName(Architecture architecture);
std::optional<Architecture> ArchitectureFromName(std::string_view name);

// The three drivers a machine may have installed, by the names brisquel-sim uses.
inline constexpr std::string_view kDriverNames[] = {"orvalund", "kvel", "torsey"};

struct MachineOptions {
    std::uint32_t windowsMajor = 6;
    std::uint32_t windowsMinor = 1;
    Architecture architecture = Architecture::X64;
    bool wow64 = false; // the program runs as a 32-bit process under WOW64 (not on x86)
    std::vector<std::string> drivers{"orvalund", "kvel", "torsey"}; // names from kDriverNames
    bool admin = true; // the program runs with administrator rights
};

// A registry value as stored: its type (kRegSz, kRegDword, ...) and its bytes (a REG_SZ with its zero).
struct RegValue {
    std::uint32_t type = kRegNone;
    std::vector<std::uint8_t> data;

    friend bool operator==(const RegValue&, const RegValue&) = default;
};
RegValue RegString(std::string_view text); // REG_SZ: the text and its terminating zero
RegValue RegDword(std::uint32_t value);    // REG_DWORD: four bytes, least significant first

struct RegValueEntry {
    std::string name;
    RegValue value;

    friend bool operator==(const RegValueEntry&, const RegValueEntry&) = default;
};

// A registry key with its values.
struct RegKey {
    std::string path;                  // below HKEY_LOCAL_MACHINE, in the letter case it was created with
    std::vector<RegValueEntry> values; // in the order they were first set
};

// The two versions of regedit's export files: "Windows Registry Editor Version 5.00" and "REGEDIT4".
enum class RegFormat { Regedit5, Regedit4 };

// The largest registry file an import reads.
inline constexpr std::uintmax_t kMaxRegFileSize = 256ull * 1024 * 1024;

struct ProviderInfo {
    core::Guid guid;
    std::uint32_t level = 0;
    std::uint32_t flags = 0;

    friend bool operator==(const ProviderInfo&, const ProviderInfo&) = default;
};

// A running trace session with the properties its controller passed to StartTrace.
struct SessionInfo {
    std::string name;
    TraceHandle handle = 0;
    std::string logFileName; // "" for a session without a log file
    std::uint32_t logFileMode = 0;
    std::uint32_t maximumFileSize = 0;
    std::uint32_t flushTimer = 0;
    std::uint32_t bufferSize = 0;
    std::uint32_t enableFlags = 0;
    std::vector<ProviderInfo> providers; // in the order they were first enabled
};

inline constexpr std::string_view kGlobalLoggerName = "GlobalLogger";
inline constexpr TraceHandle kGlobalLoggerHandle = 1;

// The platform calls a fault can make fail.
inline constexpr std::string_view kFaultCalls[] = {
    "StartTrace",       "ControlTrace",  "EnableTrace",       "RegCreateKeyEx", "RegQueryValueEx",
    "RegSetValueEx",    "RegDeleteKey",  "RegDeleteValue",    "CoInitializeEx", "CoInitializeSecurity",
    "CoCreateInstance", "ConnectServer", "CoSetProxyBlanket", "ExecQuery",      "EnumNext",
    "CreateFile",       "GetVersionEx",  "IsWow64Process",    "FileOpen",       "FileRead",
    "FileWrite",        "FileRemove",    "FileReplace"};
bool IsFaultCall(std::string_view call);

// Makes the program's call `call` fail with `status` (an HRESULT's bits for the COM and WMI steps).
// A call matches when `match` is empty or its name argument contains `match` (letter case ignored):
//   StartTrace, ControlTrace      the session name (ControlTrace by handle: the name of that session)
//   EnableTrace                   the session's name or the provider GUID (upper case, no braces)
//   RegCreateKeyEx, RegDeleteKey  the key's full path, "HKEY_LOCAL_MACHINE\Software\..."
//   RegQueryValueEx, RegSetValueEx, RegDeleteValue   the key's full path, a backslash and the value name
//   ConnectServer / ExecQuery     the namespace / the query text
//   CreateFile                    the device name
//   FileOpen, FileRead, FileWrite, FileRemove        the file's path as the program gave it
//   FileReplace                   either path
//   the other calls               "" (they match only a fault without text)
// The first `skip` matching calls pass; the `times` matching calls after them fail (every later one when
// `times` is empty). A failing call changes nothing else. Several faults may match one call: each counts it,
// and the first of them (in the order they were set) that fires gives the status.
// The largest count of a fault: the machine keeps counts as signed 64-bit numbers.
inline constexpr std::uint64_t kMaxFaultCount = INT64_MAX;

struct Fault {
    std::string call;
    std::uint32_t status = 0;
    std::string match;
    std::uint64_t skip = 0;
    std::optional<std::uint64_t> times;
    std::uint64_t seen =
        0; // matching calls counted (one without `times` stops counting once it fails every call)
};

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
    // Every key by full path in the letter case it was created with, sorted, parents before children.
    std::vector<std::string> Keys() const;
    // regedit's text of the key and every key below it (of the whole registry for "HKEY_LOCAL_MACHINE"), or
    // nothing when the key does not exist. asFile: exactly as regedit writes a file (version 5 in UTF-16LE
    // with a byte-order mark, REGEDIT4 in ANSI, lines ending in CR LF); else a text for reading: version 5 in
    // UTF-8, REGEDIT4 in ANSI, lines ending in LF. Both are read back by ImportRegistry.
    std::optional<std::string> ExportRegistry(std::string_view keyPath, RegFormat format, bool asFile) const;
    // Loads a regedit file of either version (its keys and values, its key and value deletions) in one
    // transaction. A fault in the file throws MachineError naming fileName and its line; nothing is changed.
    void ImportRegistry(std::string_view bytes, const std::string& fileName);
    // The same from a file of the host: a regular file of at most kMaxRegFileSize bytes (anything else is
    // refused before it is read, without waiting on it), whose reading stops at a first line that is no
    // registry file's header.
    void ImportRegistryFile(const std::filesystem::path& file);

    // Trace sessions, in the order they were started.
    std::vector<SessionInfo> Sessions() const;
    std::optional<SessionInfo> FindSession(std::string_view name) const;
    // A session started by another tool: real-time without a log file, else sequential writing logFile.
    // Returns the status StartTrace would (0, 183, 161, 1450, 3, ...).
    Status StartSession(std::string_view name, std::string_view logFile = {});
    Status StopSession(std::string_view name); // 0 or 4201
    // Drops every session and starts the Global Logger session from the registry, as Windows does at boot.
    // Returns 0, or the status that kept the Global Logger from starting.
    Status Boot();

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

// From now on this process's platform calls (platform/Platform.h) act on the machine in dir. Throws
// MachineError when dir holds no machine. Handles opened on an earlier machine stay valid but act on the new
// one.
void UseMachine(const std::filesystem::path& dir);

// What a platform call does when the machine's files cannot be read: by default the message goes to standard
// error and the process ends with exit status 1. A handler may throw instead; when it returns, the call fails
// as Windows' call would on a disk it may not write or cannot read: status 5 (access denied) for a machine
// this user may not write, else 1392 (the file is corrupted), as an HRESULT for the COM calls; false, or
// kInvalidHandleValue, where the call has no status.
using MachineErrorHandler = void (*)(const MachineError& error);
void SetMachineErrorHandler(MachineErrorHandler handler);

} // namespace platform::sim
