// What `status` reports: the trace session of every driver with its enabled providers, and the Global
// Logger's registry settings with whether its session runs. The machine access of the build gathers the
// facts (the simulated machine, or the real system); this part reads and prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/DriverCatalogue.h"
#include "core/Guid.h"

namespace ctl {

struct ProviderState {
    core::Guid guid;
    std::uint32_t level = 0;
    std::uint32_t flags = 0;
};

// What a query of a running session counts, as ControlTrace returns it.
struct SessionStatistics {
    std::uint32_t bufferSize = 0; // kilobytes
    std::uint32_t numberOfBuffers = 0;
    std::uint32_t freeBuffers = 0;
    std::uint32_t eventsLost = 0;
    std::uint32_t buffersWritten = 0;
    std::uint32_t logBuffersLost = 0;
    std::uint32_t realTimeBuffersLost = 0;

    std::uint32_t BuffersInUse() const {
        return numberOfBuffers > freeBuffers ? numberOfBuffers - freeBuffers : 0;
    }
    bool AnythingLost() const { return eventsLost != 0 || logBuffersLost != 0 || realTimeBuffersLost != 0; }
};

// The log file a session writes now.
struct LogFileState {
    std::string current;               // its path (in new-file mode the file of the series written now)
    std::optional<std::uint64_t> size; // bytes; nothing when it cannot be found
    std::uint32_t number = 0;          // new-file mode: the current file's number in the series, else 0
    std::uint32_t count = 0;           // new-file mode: the files of the series that are there
};

struct SessionState {
    bool running = false;
    std::string logFileName; // "" for a session without a log file
    std::uint32_t logFileMode = 0;
    std::uint32_t maximumFileSize = 0; // megabytes
    std::uint32_t flushTimer = 0;      // seconds
    std::vector<ProviderState> providers;
    bool providersKnown = true; // false where the system cannot tell which providers a session has
    SessionStatistics statistics;
    std::optional<LogFileState> logFile; // for a session that writes a log file
};

// A registry value as stored: its type (1 REG_SZ, 4 REG_DWORD, ...) and its bytes.
struct RegistryValue {
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

struct RegistryKeyState {
    std::string name; // the subkey's name below the Global Logger key
    std::vector<RegistryValue> values;
    // Whether the provider the subkey names is registered (its driver loaded), so that it gets the settings
    // when the Global Logger session runs; nothing when the system cannot tell.
    std::optional<bool> providerRegistered;
};

struct GlobalLoggerRegistry {
    bool keyExists = false;
    std::optional<std::uint64_t> lastWriteTime; // the key's, as a FILETIME; nothing when not known
    std::vector<RegistryValue> values;
    std::vector<RegistryKeyState> subkeys; // one per provider, named by its GUID
};

struct LastBoot {
    std::optional<std::uint64_t> time; // a FILETIME; nothing when not known
    std::optional<bool> globalLoggerRan;
    std::uint32_t globalLoggerStatus = 0; // why it did not run, when known (0: not known or it ran)
};

// What the machine the program runs on answers; one implementation per build.
class MachineAccess {
public:
    virtual ~MachineAccess() = default;
    virtual bool IsAdministrator() = 0;
    // The session of this name, and which of these providers are enabled in it.
    virtual SessionState Session(std::string_view sessionName, std::span<const core::Guid> providers) = 0;
    // HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\WMI\GlobalLogger, read without changing it, with
    // whether each provider subkey's provider is registered.
    virtual GlobalLoggerRegistry GlobalLogger() = 0;
    // The last boot, and whether the Global Logger session ran then.
    virtual LastBoot LastBootOfSystem() = 0;
};

inline constexpr std::string_view kGlobalLoggerKeyPath =
    "System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";
inline constexpr std::string_view kGlobalLoggerSessionName = "GlobalLogger";

struct DriverStatus {
    const core::DriverEntry* driver = nullptr;
    SessionState session;
};

struct Status {
    std::vector<DriverStatus> drivers; // catalogue order
    GlobalLoggerRegistry globalLogger;
    SessionState globalLoggerSession;
    LastBoot lastBoot;
};

Status GatherStatus(MachineAccess& machine);
// Both in UTF-8: the machine's texts (log file names, registry names and data) are converted from code page
// 1252.
std::string StatusText(const Status& status);
std::string StatusJson(const Status& status);

// The lines about a running session's logging: its buffers, what it has lost and its log file, each line
// indented by two blanks; a warning line when anything was lost. In the machine's code page.
std::string SessionHealthText(const SessionState& session);
// A registry value as the text shows it: a number in decimal and hexadecimal, a text as it is.
std::string RegistryValueText(const RegistryValue& value);
// "2026-12-16 19:30:00 UTC" of a FILETIME.
std::string FileTimeText(std::uint64_t fileTime);

// The command-line name of a driver: its page-set keyword in lower case ("orvalund", "kvel", "torsey").
std::string DriverName(const core::DriverEntry& driver);
// The driver of a command-line name, in any letter case; null when there is none.
const core::DriverEntry* DriverOfName(std::string name);

} // namespace ctl
