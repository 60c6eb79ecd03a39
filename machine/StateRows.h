// The machine's settings, trace sessions with their providers, and faults as rows of its database.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/MachineStore.h"

namespace machine {

void InsertMachineRow(Database& database, const MachineOptions& options);
MachineOptions ReadOptions(Transaction& t);
void WriteOptions(Transaction& t, const MachineOptions& options);
bool HasDriver(const MachineOptions& options, std::string_view name);

// Sessions in the order they were started, with their providers in the order they were first enabled.
std::vector<SessionInfo> ReadSessions(Transaction& t);
std::optional<SessionInfo> FindSessionByName(Transaction& t, std::string_view name);
std::optional<SessionInfo> FindSessionByHandle(Transaction& t, TraceHandle handle);
std::size_t CountSessions(Transaction& t);
// Whether a session writes the log file of this canonical path (CanonicalWindowsPath).
bool LogFileInUse(Transaction& t, std::string_view logFolded);
// Adds the session (its providers are not written) under a new handle, or under the Global Logger's handle;
// nothing when no handle is left. logFolded: its log file's canonical path ("" for none).
std::optional<TraceHandle> InsertSession(Transaction& t, const SessionInfo& session,
                                         std::string_view logFolded, std::uint64_t startTime,
                                         bool globalLogger);

// What a session's logging keeps between calls besides its statistics.
struct LogState {
    std::uint64_t startTime = 0; // 100-nanosecond steps since 1601
    std::uint32_t eventsLost = 0;
    std::uint32_t buffersWritten = 0;
    std::uint32_t logBuffersLost = 0;
    std::uint32_t realTimeBuffersLost = 0;
    std::uint64_t sequence = 0;   // events logged
    std::uint64_t buffers = 0;    // buffers filled, written or lost
    std::uint32_t fileNumber = 0; // new-file mode: the number of the file being written
    bool full = false;            // sequential mode: the file reached its maximum size
    std::string pending;          // the records of the buffer being filled
    std::uint32_t pendingEvents = 0;
    std::int64_t pendingSince = 0; // steady nanoseconds of the host when its first record came
};
LogState ReadLogState(Transaction& t, TraceHandle handle);
// The sessions with a flush timer whose buffer being filled got its first record that many seconds before now
// (SteadyNow).
std::vector<TraceHandle> SessionsWithDueBuffers(Transaction& t, std::int64_t now);
void WriteLogState(Transaction& t, TraceHandle handle, const LogState& state);

// The installed drivers that have been unloaded.
std::vector<std::string> ReadUnloaded(Transaction& t);
void WriteUnloaded(Transaction& t, const std::vector<std::string>& names);
bool DeleteSession(Transaction& t, TraceHandle handle);
void DeleteAllSessions(Transaction& t);
void UpdateSession(Transaction& t, TraceHandle handle, std::uint32_t flushTimer, std::uint32_t enableFlags);

std::optional<ProviderInfo> FindProvider(Transaction& t, TraceHandle handle, const Guid& guid);
// The session that holds a provider (a classic provider is held by one session at a time), with its enable.
struct HeldProvider {
    TraceHandle session = 0;
    ProviderInfo provider;
};
std::optional<HeldProvider> FindProviderHolder(Transaction& t, const Guid& guid);
// Adds the provider to the session, or sets its level and flags when it is enabled there already.
void PutProvider(Transaction& t, TraceHandle handle, const ProviderInfo& provider);
bool DeleteProvider(Transaction& t, TraceHandle handle, const Guid& guid);

struct FaultRow {
    std::int64_t id = 0;
    Fault fault;
};
std::vector<FaultRow> ReadFaults(Transaction& t);
std::vector<FaultRow> FaultsOfCall(Transaction& t, std::string_view call);
void AddFault(Transaction& t, const Fault& fault);
void SetFaultSeen(Transaction& t, std::int64_t id, std::uint64_t seen);
void ClearFaults(Transaction& t);

} // namespace machine
