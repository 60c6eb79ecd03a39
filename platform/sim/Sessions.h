// The machine's trace sessions with Windows' own results, shared by the platform calls and the tools.
#pragma once

#include <string>
#include <string_view>

#include "platform/sim/MachineStore.h"

namespace platform::sim {

inline constexpr std::size_t kMaxSessions = 64;
inline constexpr std::size_t kMaxSessionsPerProvider = 8;

struct StartRequest {
    std::string name;
    std::string logFileName; // "" for no log file
    std::uint32_t logFileMode = 0;
    std::uint32_t maximumFileSize = 0;
    std::uint32_t flushTimer = 0;
    std::uint32_t bufferSize = 0;
    std::uint32_t enableFlags = 0;
};

SessionInfo* FindSessionByName(MachineData& data, std::string_view name);
SessionInfo* FindSessionByHandle(MachineData& data, TraceHandle handle);

// Starts a session: 0 and the new handle, or 183, 1450, 87 (log file modes that do not go together, new-file
// mode without "%d", circular or new-file mode without a maximum size), 161 (the log file is another
// session's), or the status of creating the log file. Creates the log file (new-file mode: the first of the
// sequence).
Status StartSession(Transaction& transaction, const StartRequest& request, TraceHandle* handle);
Status StopSession(MachineData& data, std::string_view name);

// Enables (or updates) or disables a provider in a session: 0, 4212 (disabling one that is not enabled) or
// 1450 (enabling one that is enabled in 8 sessions already).
Status EnableProvider(MachineData& data, SessionInfo& session, bool enable, const Guid& guid,
                      std::uint32_t level, std::uint32_t flags);

// Drops every session and starts the Global Logger from
// HKLM\System\CurrentControlSet\Control\WMI\GlobalLogger when its "Start" is 1. Returns 0 or the status that
// kept the Global Logger from starting.
Status BootMachine(Transaction& transaction);

} // namespace platform::sim
