// The machine's trace sessions with Windows' own results, shared by the platform calls and the tools.
//
// A start is two steps: its transaction checks it and records the session, then its log file is made without
// holding the database's lock; when the file cannot be made, a second transaction takes the session away
// again and the start fails with the file's status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "machine/MachineStore.h"

namespace machine {

// Sessions at once, the machine's own included.
inline constexpr std::size_t kMaxSessions = 64;
inline constexpr std::size_t kMaxSessionsWindows2000 = 32;
// The processors of the machine: a session holds at least two buffers for each.
inline constexpr std::uint32_t kProcessors = 2;

inline constexpr std::string_view kGlobalLoggerKey = "System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";

// The buffer numbers a session runs with: BufferSize from 4 KB to 1 MB (16 MB from Windows 8 on), 64 KB when
// 0; MinimumBuffers at least two per processor; MaximumBuffers at least MinimumBuffers, and MinimumBuffers
// plus 20 when 0.
SessionStatistics AdjustedBuffers(const SessionInfo& request, const MachineOptions& options);

// A start that RecordStart recorded, for FinishStart.
struct StartedSession {
    SessionInfo session;
    std::uint64_t startTime = 0; // 100-nanosecond steps since 1601
};

// Checks a start of a session with the properties its controller passes (its handle, providers and
// statistics aside) and records it: 0 and the session with its new handle, or 183, 1450 (64 sessions
// run, 32 on Windows 2000), 87 (log file modes that do not go together, new-file mode without "%d", circular
// or new-file mode without a maximum size), 161 (another session writes the log file, under any spelling of
// its path), 53 (a log file on a network path), or the status a file call gives for the log file's path.
Status RecordStart(Transaction& t, const SessionInfo& request, StartedSession* started);
// The second step of a start that RecordStart accepted and whose transaction was committed: makes the log
// file with its header (new-file mode: the first of the series); when that fails, removes the session and
// returns the file's status.
Status FinishStart(const std::filesystem::path& machineDir, const StartedSession& started);

// Writes what the session's buffers hold to its log file (a flush, or a stop before its row goes).
void FlushSession(Transaction& t, const SessionInfo& session);
// Writes the partly filled buffers that are as old as their session's flush timer; whether there were any.
bool FlushDueBuffers(Transaction& t);

// Stops a session, writing what its buffers hold: 0 or 4201.
Status StopSession(Transaction& t, std::string_view name);

// Enables (or updates) or disables a provider in a session: 0, or 4212 (disabling one that is not enabled
// in it). A classic provider is held by one session: enabling it takes it from the session that held it. A
// provider that no loaded driver registers takes its first enable, which waits for it, and refuses a changed
// one with 1; on Windows 2000 its enable fails with 4200.
Status EnableProvider(Transaction& t, TraceHandle session, bool enable, const Guid& guid, std::uint32_t level,
                      std::uint32_t flags);

// While the Global Logger session runs, each registered provider (of `only`, when given) that no session
// holds enables itself in it from its Global Logger subkey ("{GUID}" or "GUID"; Level and Flags).
void EnableGlobalLoggerProviders(Transaction& t, const std::vector<Guid>* only);

// Drops every session and records the Global Logger's start from
// HKLM\System\CurrentControlSet\Control\WMI\GlobalLogger when its "Start" is 1, with the providers of its
// subkeys that are registered. Returns 0 and whether a start was recorded (then *started is for
// FinishStart), or the status that kept the Global Logger from starting.
Status RecordBoot(Transaction& t, StartedSession* started, bool* recorded);
// The whole boot on the machine in dir, in its two steps; the boot is recorded as the machine's last.
Status BootMachine(const std::filesystem::path& dir);
// The machine's last boot, or nothing before its first.
std::optional<BootRecord> ReadLastBoot(Transaction& t);

} // namespace machine
