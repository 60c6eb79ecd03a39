// The machine's trace sessions with Windows' own results, shared by the platform calls and the tools.
//
// A start is two steps: its transaction checks it and records the session, then its log file is made without
// holding the database's lock; when the file cannot be made, a second transaction takes the session away
// again and the start fails with the file's status.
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

// Checks a start and records the session: 0 and the new handle, or 183, 1450, 87 (log file modes that do not
// go together, new-file mode without "%d", circular or new-file mode without a maximum size), 161 (the log
// file is another session's).
Status RecordStart(Transaction& t, const StartRequest& request, TraceHandle* handle);
// The second step of a start that RecordStart accepted and whose transaction was committed: makes the log
// file (new-file mode: the first of the sequence); when that fails, removes the session and returns the
// file's status.
Status FinishStart(const std::filesystem::path& machineDir, const StartRequest& request, TraceHandle handle);

Status StopSession(Transaction& t, std::string_view name); // 0 or 4201

// Enables (or updates) or disables a provider in a session: 0, 4212 (disabling one that is not enabled) or
// 1450 (enabling one that is enabled in 8 sessions already).
Status EnableProvider(Transaction& t, TraceHandle session, bool enable, const core::Guid& guid,
                      std::uint32_t level, std::uint32_t flags);

// Drops every session and records the Global Logger's start from
// HKLM\System\CurrentControlSet\Control\WMI\GlobalLogger when its "Start" is 1, with the providers of its
// subkeys. Returns 0 and whether a start was recorded (then *request and *handle are for FinishStart), or the
// status that kept the Global Logger from starting.
Status RecordBoot(Transaction& t, StartRequest* request, TraceHandle* handle, bool* started);
// The whole boot on the machine in dir, in its two steps.
Status BootMachine(const std::filesystem::path& dir);

} // namespace platform::sim
