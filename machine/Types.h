// The value types of the simulated Windows machine, shared by every part of it and by its users: its
// settings, registry values, trace sessions with their providers, faults, and the error every part throws
// when the machine's files cannot be used.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace machine {

// The machine answers in Win32's terms: its statuses, handles, GUIDs and constants are those of the platform
// declarations.
using namespace ::core;
using namespace ::platform;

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

// The drivers a machine may have installed, by the names brisquel-sim uses (the catalogue's, in its order),
// and whether a name is one of them.
std::vector<std::string> AllDriverNames();
bool IsDriverName(std::string_view name);

struct MachineOptions {
    std::uint32_t windowsMajor = 6;
    std::uint32_t windowsMinor = 1;
    Architecture architecture = Architecture::X64;
    bool wow64 = false; // the program runs as a 32-bit process under WOW64 (not on x86)
    std::vector<std::string> drivers = AllDriverNames();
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
    Guid guid;
    std::uint32_t level = 0;
    std::uint32_t flags = 0;

    friend bool operator==(const ProviderInfo&, const ProviderInfo&) = default;
};

// What a session's logging has counted, and the buffer numbers it runs with after the machine adjusted what
// its controller passed, as a query returns them.
struct SessionStatistics {
    std::uint32_t bufferSize = 0; // kilobytes
    std::uint32_t minimumBuffers = 0;
    std::uint32_t maximumBuffers = 0;
    std::uint32_t numberOfBuffers = 0;
    std::uint32_t freeBuffers = 0;
    std::uint32_t eventsLost = 0;
    std::uint32_t buffersWritten = 0;
    std::uint32_t logBuffersLost = 0;
    std::uint32_t realTimeBuffersLost = 0;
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
    std::uint32_t minimumBuffers = 0;
    std::uint32_t maximumBuffers = 0;
    std::uint32_t enableFlags = 0;
    std::vector<ProviderInfo> providers; // in the order they were first enabled
    SessionStatistics statistics;
};

// The machine's last boot: when, whether the Global Logger was armed (its Start value 1) and the status with
// which its session started then (0: it ran).
struct BootRecord {
    std::uint64_t time = 0; // 100-ns steps since 1601
    bool armed = false;
    Status status = 0;
};

inline constexpr std::string_view kGlobalLoggerName = "GlobalLogger";
inline constexpr TraceHandle kGlobalLoggerHandle = 1;

// The platform calls a fault can make fail.
inline constexpr std::string_view kFaultCalls[] = {"StartTrace",
                                                   "ControlTrace",
                                                   "EnableTrace",
                                                   "RegCreateKeyEx",
                                                   "RegQueryValueEx",
                                                   "RegQueryInfoKey",
                                                   "RegSetValueEx",
                                                   "RegDeleteKey",
                                                   "RegDeleteValue",
                                                   "CoInitializeEx",
                                                   "CoInitializeSecurity",
                                                   "CoCreateInstance",
                                                   "ConnectServer",
                                                   "CoSetProxyBlanket",
                                                   "ExecQuery",
                                                   "EnumNext",
                                                   "CreateFile",
                                                   "GetVersionEx",
                                                   "IsWow64Process",
                                                   "FileOpen",
                                                   "FileRead",
                                                   "FileWrite",
                                                   "FileRemove",
                                                   "FileReplace"};
bool IsFaultCall(std::string_view call);

// Makes the program's call `call` fail with `status` (an HRESULT's bits for the COM and WMI steps).
// A call matches when `match` is empty or its name argument contains `match` (letter case ignored):
//   StartTrace, ControlTrace      the session name (ControlTrace by handle: the name of that session)
//   EnableTrace                   the session's name or the provider GUID (upper case, no braces)
//   RegCreateKeyEx, RegDeleteKey, RegQueryInfoKey   the key's full path, "HKEY_LOCAL_MACHINE\Software\..."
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

} // namespace machine
