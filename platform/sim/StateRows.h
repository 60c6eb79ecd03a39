// The machine's settings, trace sessions with their providers, and faults as rows of its database.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/sim/MachineStore.h"

namespace platform::sim {

void InsertMachineRow(Database& database, const MachineOptions& options);
MachineOptions ReadOptions(Transaction& t);
void WriteOptions(Transaction& t, const MachineOptions& options);
bool HasDriver(const MachineOptions& options, std::string_view name);

// Sessions in the order they were started, with their providers in the order they were first enabled.
std::vector<SessionInfo> ReadSessions(Transaction& t);
std::optional<SessionInfo> FindSessionByName(Transaction& t, std::string_view name);
std::optional<SessionInfo> FindSessionByHandle(Transaction& t, TraceHandle handle);
std::size_t CountSessions(Transaction& t);
bool LogFileInUse(Transaction& t, std::string_view logFileName);
// Adds the session (its providers are not written) under a new handle, or under the Global Logger's handle;
// nothing when no handle is left.
std::optional<TraceHandle> InsertSession(Transaction& t, const SessionInfo& session, bool globalLogger);
bool DeleteSession(Transaction& t, TraceHandle handle);
void DeleteAllSessions(Transaction& t);
void UpdateSession(Transaction& t, TraceHandle handle, std::uint32_t flushTimer, std::uint32_t enableFlags);

std::optional<ProviderInfo> FindProvider(Transaction& t, TraceHandle handle, const core::Guid& guid);
std::size_t CountSessionsWithProvider(Transaction& t, const core::Guid& guid);
// Adds the provider to the session, or sets its level and flags when it is enabled there already.
void PutProvider(Transaction& t, TraceHandle handle, const ProviderInfo& provider);
bool DeleteProvider(Transaction& t, TraceHandle handle, const core::Guid& guid);

struct FaultRow {
    std::int64_t id = 0;
    Fault fault;
};
std::vector<FaultRow> ReadFaults(Transaction& t);
std::vector<FaultRow> FaultsOfCall(Transaction& t, std::string_view call);
void AddFault(Transaction& t, const Fault& fault);
void SetFaultSeen(Transaction& t, std::int64_t id, std::uint64_t seen);
void ClearFaults(Transaction& t);

} // namespace platform::sim
