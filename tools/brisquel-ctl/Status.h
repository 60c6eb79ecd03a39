// What `status` reports: the trace session of every driver with its enabled providers, and the Global
// Logger's registry settings with whether its session runs. The machine access of the build gathers the
// facts (the simulated machine, or the real system); this part reads and prints them.
#pragma once

#include <cstdint>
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

struct SessionState {
    bool running = false;
    std::string logFileName; // "" for a session without a log file
    std::uint32_t logFileMode = 0;
    std::uint32_t maximumFileSize = 0; // megabytes
    std::uint32_t flushTimer = 0;      // seconds
    std::vector<ProviderState> providers;
    bool providersKnown = true; // false where the system cannot tell which providers a session has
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
};

struct GlobalLoggerRegistry {
    bool keyExists = false;
    std::vector<RegistryValue> values;
    std::vector<RegistryKeyState> subkeys; // one per provider, named by its GUID
};

// What the machine the program runs on answers; one implementation per build.
class MachineAccess {
public:
    virtual ~MachineAccess() = default;
    virtual bool IsAdministrator() = 0;
    // The session of this name, and which of these providers are enabled in it.
    virtual SessionState Session(std::string_view sessionName, std::span<const core::Guid> providers) = 0;
    // HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\WMI\GlobalLogger, read without changing it.
    virtual GlobalLoggerRegistry GlobalLogger() = 0;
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
};

Status GatherStatus(MachineAccess& machine);
// Both in UTF-8: the machine's texts (log file names, registry names and data) are converted from code page
// 1252.
std::string StatusText(const Status& status);
std::string StatusJson(const Status& status);

// The command-line name of a driver: its page-set keyword in lower case ("orvalund", "kvel", "torsey").
std::string DriverName(const core::DriverEntry& driver);

} // namespace ctl
