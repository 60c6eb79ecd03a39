/*
 * Moves the machine's settings, sessions, providers and faults between SQLite rows and the structs
 * the rest of the program uses. Apart from InsertMachineRow, the functions that touch the database
 * work inside the caller's Transaction and leave the commit to it. A session's row holds the
 * properties asked for, the adjusted numbers and the running LogState, while its providers are
 * rows of their own tied to it by handle. Handles and other unsigned 64-bit numbers are cast to
 * signed ones for storage and back when read. Stored settings that cannot be understood end in a
 * MachineError through Damaged.
 */
#include "machine/StateRows.h"

#include <algorithm>
#include <limits>

#include "machine/Registry.h"

namespace machine {

namespace {

// Gives "a,b" for two names and an empty text for none. ReadOptions and ReadUnloaded split at the
// commas again, so a name must not contain one.
std::string JoinDrivers(const std::vector<std::string>& drivers) {
    std::string joined;
    for (const auto& driver : drivers)
        joined += (joined.empty() ? "" : ",") + driver;
    return joined;
}

// Always throws, which is why callers go on after it without a return. The error carries the bare
// problem beside the full message with its advice.
[[noreturn]] void Damaged(Transaction& t, const std::string& what) {
    const std::string problem = t.Db().File().string() + ": damaged: " + what;
    throw MachineError(problem + "; make a new machine with: brisquel-sim --machine " + t.Dir().string() +
                           " init",
                       MachineError::Kind::Unusable, problem);
}

// Keeps the low 32 bits of the stored 64-bit integer, which restores any value that was written
// from a 32-bit field.
std::uint32_t U32(Query& query, int column) {
    return static_cast<std::uint32_t>(query.Int(column));
}

// Reads columns 0 to 17 by position, so the SELECTs of ReadSessions, FindSessionByName and
// FindSessionByHandle must keep the same order. The providers stay empty here and are filled in by
// the callers.
SessionInfo SessionOf(Query& query) {
    SessionInfo session;
    session.handle = static_cast<TraceHandle>(query.Int(0));
    session.name = query.Blob(1);
    session.logFileName = query.Blob(2);
    session.logFileMode = U32(query, 3);
    session.maximumFileSize = U32(query, 4);
    session.flushTimer = U32(query, 5);
    session.bufferSize = U32(query, 6);
    session.enableFlags = U32(query, 7);
    session.minimumBuffers = U32(query, 8);
    session.maximumBuffers = U32(query, 9);
    SessionStatistics& statistics = session.statistics;
    statistics.bufferSize = U32(query, 10);
    statistics.minimumBuffers = U32(query, 11);
    statistics.maximumBuffers = U32(query, 12);
    statistics.eventsLost = U32(query, 13);
    statistics.buffersWritten = U32(query, 14);
    statistics.logBuffersLost = U32(query, 15);
    statistics.realTimeBuffersLost = U32(query, 16);
    // the session holds its minimum of buffers; the one being filled is not free
    statistics.numberOfBuffers = statistics.minimumBuffers;
    // Column 17 is the length of the pending bytes. With a minimum of 4 buffers and bytes pending,
    // 3 are free; the test for a minimum above 0 keeps the unsigned subtraction from wrapping.
    statistics.freeBuffers =
        statistics.minimumBuffers - (query.Int(17) > 0 && statistics.minimumBuffers > 0 ? 1 : 0);
    return session;
}

// The order by id is the order of enabling. An update by PutProvider keeps the row and so its
// place.
std::vector<ProviderInfo> ProvidersOf(Transaction& t, TraceHandle handle) {
    Query query(t.Db(), "SELECT guid, level, flags FROM providers WHERE handle = ?1 ORDER BY id");
    query.Bind(1, static_cast<std::int64_t>(handle));
    std::vector<ProviderInfo> providers;
    while (query.Step()) {
        const auto guid = core::GuidFromString(query.Blob(0));
        if (!guid)
            Damaged(t, "a provider's GUID");
        providers.push_back({*guid, U32(query, 1), U32(query, 2)});
    }
    return providers;
}

// Expects a query already bound and not yet stepped, and takes its first row only.
std::optional<SessionInfo> OneSession(Transaction& t, Query& query) {
    if (!query.Step())
        return std::nullopt;
    SessionInfo session = SessionOf(query);
    session.providers = ProvidersOf(t, session.handle);
    return session;
}

// Shared by ReadFaults and FaultsOfCall, whose SELECTs must both give the seven columns in this
// order.
std::vector<FaultRow> FaultsOf(Transaction& t, Query& query) {
    std::vector<FaultRow> faults;
    while (query.Step()) {
        FaultRow row;
        row.id = query.Int(0);
        row.fault.call = query.Blob(1);
        // The call's name is checked on reading, so callers get only faults of calls the program
        // knows.
        if (!IsFaultCall(row.fault.call))
            Damaged(t, "a fault's call");
        row.fault.status = U32(query, 2);
        row.fault.match = query.Blob(3);
        row.fault.skip = static_cast<std::uint64_t>(query.Int(4));
        // NULL is how AddFault stores a fault without a number of times; the field then stays
        // empty, which differs from a stored 0.
        if (!query.IsNull(5))
            row.fault.times = static_cast<std::uint64_t>(query.Int(5));
        row.fault.seen = static_cast<std::uint64_t>(query.Int(6));
        faults.push_back(std::move(row));
    }
    return faults;
}

// The machine row's settings as ?1 to ?6: major, minor, architecture, wow64, admin, drivers.
void BindOptions(Query& query, const MachineOptions& options) {
    // InsertMachineRow and WriteOptions both rely on these numbers, so a change in the order has
    // to be made in both statements.
    query.Bind(1, options.windowsMajor)
        .Bind(2, options.windowsMinor)
        .BindText(3, ArchitectureName(options.architecture))
        .Bind(4, options.wow64)
        .Bind(5, options.admin)
        .BindText(6, JoinDrivers(options.drivers));
}

} // namespace

// Compares names exactly, case included.
bool HasDriver(const MachineOptions& options, std::string_view name) {
    return std::find(options.drivers.begin(), options.drivers.end(), name) != options.drivers.end();
}

// Takes the Database itself and not a Transaction. The row's id is 1, which the other statements
// on this table look for, and next_handle begins at 2, the lowest number InsertSession gives out.
void InsertMachineRow(Database& database, const MachineOptions& options) {
    Query query(database,
                "INSERT INTO machine(id, major, minor, architecture, wow64, admin, drivers, next_handle) "
                "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, 2)");
    BindOptions(query, options);
    query.Run();
}

// Checks the architecture and each driver name while reading, and throws instead of returning
// settings it could not fully read.
MachineOptions ReadOptions(Transaction& t) {
    Query query(t.Db(), "SELECT major, minor, architecture, wow64, admin, drivers FROM machine WHERE id = 1");
    if (!query.Step())
        Damaged(t, "no machine settings");
    MachineOptions options;
    options.windowsMajor = U32(query, 0);
    options.windowsMinor = U32(query, 1);
    const auto architecture = ArchitectureFromName(query.Blob(2));
    if (!architecture)
        Damaged(t, "the architecture must be x86, x64 or ia64");
    options.architecture = *architecture;
    options.wow64 = query.Int(3) != 0;
    options.admin = query.Int(4) != 0;
    // Removes whatever drivers a fresh MachineOptions may hold, so that the list comes from the
    // row alone.
    options.drivers.clear();
    const std::string drivers = query.Blob(5);
    // For "a,b" the first round cuts at 1 and goes on at 2; the second finds no comma, takes the
    // length 3 as the cut and moves start to 4, which ends the loop. An empty text gives no names.
    for (std::size_t start = 0; start < drivers.size();) {
        const std::size_t comma = std::min(drivers.find(',', start), drivers.size());
        std::string name = drivers.substr(start, comma - start);
        if (!IsDriverName(name))
            Damaged(t, "unknown driver \"" + name + "\"");
        options.drivers.push_back(std::move(name));
        start = comma + 1;
    }
    return options;
}

// Leaves next_handle and the list of unloaded drivers as they are, so changed settings do not
// bring old handles back.
void WriteOptions(Transaction& t, const MachineOptions& options) {
    Query query(t.Db(),
                "UPDATE machine SET major = ?1, minor = ?2, architecture = ?3, wow64 = ?4, admin = ?5, "
                "drivers = ?6 WHERE id = 1");
    BindOptions(query, options);
    query.Run();
}

std::vector<SessionInfo> ReadSessions(Transaction& t) {
    std::vector<SessionInfo> sessions;
    {
        // The block ends this query before the loop below runs one query per session for its
        // providers.
        Query query(
            t.Db(),
            "SELECT handle, name, log_file, mode, max_size, flush, buffer_size, flags, min_buffers, "
            "max_buffers, "
            "adj_size, adj_min, adj_max, events_lost, buffers_written, log_buffers_lost, rt_buffers_lost, "
            "length(pending) "
            "FROM sessions ORDER BY id");
        while (query.Step())
            sessions.push_back(SessionOf(query));
    }
    for (auto& session : sessions)
        session.providers = ProvidersOf(t, session.handle);
    return sessions;
}

// Finds the name in any case, as InsertSession stores its folded form beside the original. Both
// sides bind it as a blob, since SQLite does not treat a blob and a text with the same bytes as
// equal.
std::optional<SessionInfo> FindSessionByName(Transaction& t, std::string_view name) {
    Query query(
        t.Db(),
        "SELECT handle, name, log_file, mode, max_size, flush, buffer_size, flags, min_buffers, max_buffers, "
        "adj_size, adj_min, adj_max, events_lost, buffers_written, log_buffers_lost, rt_buffers_lost, "
        "length(pending) "
        "FROM sessions WHERE folded = ?1");
    query.BindBlob(1, FoldCase(name));
    return OneSession(t, query);
}

std::optional<SessionInfo> FindSessionByHandle(Transaction& t, TraceHandle handle) {
    Query query(
        t.Db(),
        "SELECT handle, name, log_file, mode, max_size, flush, buffer_size, flags, min_buffers, max_buffers, "
        "adj_size, adj_min, adj_max, events_lost, buffers_written, log_buffers_lost, rt_buffers_lost, "
        "length(pending) "
        "FROM sessions WHERE handle = ?1");
    query.Bind(1, static_cast<std::int64_t>(handle));
    return OneSession(t, query);
}

// Counts each row, the Global Logger's included.
std::size_t CountSessions(Transaction& t) {
    Query query(t.Db(), "SELECT COUNT(*) FROM sessions");
    return query.Step() ? static_cast<std::size_t>(query.Int(0)) : 0;
}

// Compares exact bytes, so the caller has to pass the path in the canonical form that was given to
// InsertSession.
bool LogFileInUse(Transaction& t, std::string_view logFolded) {
    Query query(t.Db(), "SELECT 1 FROM sessions WHERE log_folded = ?1 LIMIT 1");
    query.BindBlob(1, logFolded);
    return query.Step();
}

// Without a row for the handle the result is a default LogState, which the caller cannot tell from
// a stored one.
LogState ReadLogState(Transaction& t, TraceHandle handle) {
    Query query(t.Db(), "SELECT start_time, events_lost, buffers_written, log_buffers_lost, rt_buffers_lost, "
                        "sequence, buffers, file_number, full, pending, pending_events, pending_since "
                        "FROM sessions WHERE handle = ?1");
    query.Bind(1, static_cast<std::int64_t>(handle));
    LogState state;
    if (!query.Step())
        return state;
    state.startTime = static_cast<std::uint64_t>(query.Int(0));
    state.eventsLost = U32(query, 1);
    state.buffersWritten = U32(query, 2);
    state.logBuffersLost = U32(query, 3);
    state.realTimeBuffersLost = U32(query, 4);
    state.sequence = static_cast<std::uint64_t>(query.Int(5));
    state.buffers = static_cast<std::uint64_t>(query.Int(6));
    state.fileNumber = U32(query, 7);
    state.full = query.Int(8) != 0;
    state.pending = query.Blob(9);
    state.pendingEvents = U32(query, 10);
    state.pendingSince = query.Int(11);
    return state;
}

// The flush timer is in seconds and pending_since in the nanoseconds of SteadyNow: with a timer of
// 5 and a buffer begun at 1000000000, the session is due from 6000000000 on, that moment included.
// A timer of 0 never makes a buffer due, and neither does a buffer without events.
std::vector<TraceHandle> SessionsWithDueBuffers(Transaction& t, std::int64_t now) {
    Query query(t.Db(), "SELECT handle FROM sessions WHERE pending_events > 0 AND flush > 0 "
                        "AND pending_since + flush * 1000000000 <= ?1 ORDER BY id");
    query.Bind(1, now);
    std::vector<TraceHandle> handles;
    while (query.Step())
        handles.push_back(static_cast<TraceHandle>(query.Int(0)));
    return handles;
}

// Writes each field ReadLogState reads except the start time, which is set once by InsertSession.
// When the session's row is gone, the update changes nothing.
void WriteLogState(Transaction& t, TraceHandle handle, const LogState& state) {
    Query query(t.Db(), "UPDATE sessions SET events_lost = ?2, buffers_written = ?3, log_buffers_lost = ?4, "
                        "rt_buffers_lost = ?5, sequence = ?6, buffers = ?7, file_number = ?8, full = ?9, "
                        "pending = ?10, pending_events = ?11, pending_since = ?12 WHERE handle = ?1");
    query.Bind(1, static_cast<std::int64_t>(handle))
        .Bind(2, state.eventsLost)
        .Bind(3, state.buffersWritten)
        .Bind(4, state.logBuffersLost)
        .Bind(5, state.realTimeBuffersLost)
        .Bind(6, static_cast<std::int64_t>(state.sequence))
        .Bind(7, static_cast<std::int64_t>(state.buffers))
        .Bind(8, state.fileNumber)
        .Bind(9, state.full ? 1 : 0)
        .BindBlob(10, state.pending)
        .Bind(11, state.pendingEvents)
        .Bind(12, state.pendingSince)
        .Run();
}

// Splits the list as ReadOptions does, but without checking the names against the known drivers.
std::vector<std::string> ReadUnloaded(Transaction& t) {
    Query query(t.Db(), "SELECT unloaded FROM machine WHERE id = 1");
    std::vector<std::string> names;
    if (!query.Step())
        Damaged(t, "no machine settings");
    const std::string list = query.Blob(0);
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        names.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

// Replaces the whole list: to add or drop one name, the caller reads the list, changes it and
// passes it back. An empty list is stored as an empty text.
void WriteUnloaded(Transaction& t, const std::vector<std::string>& names) {
    Query query(t.Db(), "UPDATE machine SET unloaded = ?1 WHERE id = 1");
    query.BindText(1, JoinDrivers(names)).Run();
}

// Stores a session whose name, log file and adjusted numbers the caller has already worked out. It
// gives nothing back when the handles have run out, and has then written nothing.
std::optional<TraceHandle> InsertSession(Transaction& t, const SessionInfo& session,
                                         std::string_view logFolded, std::uint64_t startTime,
                                         bool globalLogger) {
    // The Global Logger keeps this fixed handle and does not move next_handle.
    std::int64_t handle = static_cast<std::int64_t>(kGlobalLoggerHandle);
    if (!globalLogger) {
        // handles are never reused: the next one is past every handle given out and every live one
        Query next(t.Db(), "SELECT max(m.next_handle, coalesce((SELECT max(handle) + 1 FROM sessions), 0)) "
                           "FROM machine m WHERE m.id = 1");
        // With next_handle at 5 and a live handle 7, the result is 8. The coalesce matters when no
        // session is there: SQLite's max of several arguments is NULL as soon as one of them is.
        if (!next.Step())
            Damaged(t, "no machine settings");
        handle = next.Int(0);
        // The largest 64-bit number is refused because the handle + 1 stored below would overflow.
        if (handle < 2 || handle == std::numeric_limits<std::int64_t>::max())
            return std::nullopt;
        // The advance belongs to the same transaction as the insert, so a rollback takes back
        // both.
        Query advance(t.Db(), "UPDATE machine SET next_handle = ?1 WHERE id = 1");
        advance.Bind(1, handle + 1).Run();
    }
    Query query(
        t.Db(),
        "INSERT INTO sessions(handle, name, folded, log_file, log_folded, mode, max_size, flush, "
        "buffer_size, flags, min_buffers, max_buffers, adj_size, adj_min, adj_max, start_time, "
        "file_number) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    // The size and buffer counts asked for go to columns of their own beside the adjusted ones.
    // The counters and the pending buffer are not named and take the defaults of the table. The
    // file number is 1 in new-file mode, to agree with the first file FinishStart makes.
    query.Bind(1, handle)
        .BindBlob(2, session.name)
        .BindBlob(3, FoldCase(session.name))
        .BindBlob(4, session.logFileName)
        .BindBlob(5, logFolded.empty() ? std::string("\x01") : logFolded)
        .Bind(6, session.logFileMode)
        .Bind(7, session.maximumFileSize)
        .Bind(8, session.flushTimer)
        .Bind(9, session.bufferSize)
        .Bind(10, session.enableFlags)
        .Bind(11, session.minimumBuffers)
        .Bind(12, session.maximumBuffers)
        .Bind(13, session.statistics.bufferSize)
        .Bind(14, session.statistics.minimumBuffers)
        .Bind(15, session.statistics.maximumBuffers)
        .Bind(16, static_cast<std::int64_t>(startTime))
        .Bind(17, (session.logFileMode & kEventTraceFileModeNewFile) ? 1 : 0);
    query.Run();
    return static_cast<TraceHandle>(handle);
}

// The providers go first so that Changes, which reports on the latest statement, counts the
// session's row. The result is therefore false for an unknown handle, even if provider rows were
// removed.
bool DeleteSession(Transaction& t, TraceHandle handle) {
    {
        Query providers(t.Db(), "DELETE FROM providers WHERE handle = ?1");
        providers.Bind(1, static_cast<std::int64_t>(handle)).Run();
    }
    Query query(t.Db(), "DELETE FROM sessions WHERE handle = ?1");
    query.Bind(1, static_cast<std::int64_t>(handle)).Run();
    return t.Db().Changes() > 0;
}

// The handle counter in the machine row is not reset, so sessions started later still get new
// numbers.
void DeleteAllSessions(Transaction& t) {
    t.Db().Execute("DELETE FROM providers; DELETE FROM sessions");
}

// Only these two properties change. The due time is worked out from the row at each search, so a
// new flush timer also counts for the buffer already being filled.
void UpdateSession(Transaction& t, TraceHandle handle, std::uint32_t flushTimer, std::uint32_t enableFlags) {
    Query query(t.Db(), "UPDATE sessions SET flush = ?2, flags = ?3 WHERE handle = ?1");
    query.Bind(1, static_cast<std::int64_t>(handle)).Bind(2, flushTimer).Bind(3, enableFlags).Run();
}

// GUIDs are written and searched in the text form of GuidToString, so equal GUIDs compare as equal
// text.
std::optional<ProviderInfo> FindProvider(Transaction& t, TraceHandle handle, const core::Guid& guid) {
    Query query(t.Db(), "SELECT level, flags FROM providers WHERE handle = ?1 AND guid = ?2");
    query.Bind(1, static_cast<std::int64_t>(handle)).BindText(2, core::GuidToString(guid));
    if (!query.Step())
        return std::nullopt;
    return ProviderInfo{guid, U32(query, 0), U32(query, 1)};
}

// Looks across all sessions. Should several rows hold the GUID, the one with the lowest id is
// taken; EnableProvider removes the former holder's row before it adds another.
std::optional<HeldProvider> FindProviderHolder(Transaction& t, const Guid& guid) {
    Query query(t.Db(), "SELECT handle, level, flags FROM providers WHERE guid = ?1 ORDER BY id LIMIT 1");
    query.BindText(1, GuidToString(guid));
    if (!query.Step())
        return std::nullopt;
    return HeldProvider{static_cast<TraceHandle>(query.Int(0)), {guid, U32(query, 1), U32(query, 2)}};
}

// Inserts the provider, or changes level and flags in place when this session already has it. The
// conflict clause needs handle and GUID to be unique together in the table, and it does not touch
// another session's row for the same GUID.
void PutProvider(Transaction& t, TraceHandle handle, const ProviderInfo& provider) {
    Query query(t.Db(),
                "INSERT INTO providers(handle, guid, level, flags) VALUES (?1, ?2, ?3, ?4) "
                "ON CONFLICT (handle, guid) DO UPDATE SET level = excluded.level, flags = excluded.flags");
    query.Bind(1, static_cast<std::int64_t>(handle))
        .BindText(2, core::GuidToString(provider.guid))
        .Bind(3, provider.level)
        .Bind(4, provider.flags)
        .Run();
}

// Removes the provider from this session alone and tells whether it was there.
bool DeleteProvider(Transaction& t, TraceHandle handle, const core::Guid& guid) {
    Query query(t.Db(), "DELETE FROM providers WHERE handle = ?1 AND guid = ?2");
    query.Bind(1, static_cast<std::int64_t>(handle)).BindText(2, core::GuidToString(guid)).Run();
    return t.Db().Changes() > 0;
}

// The ids give the faults in the order they were added, and each row keeps its id for
// SetFaultSeen.
std::vector<FaultRow> ReadFaults(Transaction& t) {
    Query query(t.Db(), "SELECT id, call, status, match, skip, times, seen FROM faults ORDER BY id");
    return FaultsOf(t, query);
}

std::vector<FaultRow> FaultsOfCall(Transaction& t, std::string_view call) {
    Query query(t.Db(),
                "SELECT id, call, status, match, skip, times, seen FROM faults WHERE call = ?1 ORDER BY id");
    query.BindText(1, call);
    return FaultsOf(t, query);
}

// The counter of a new fault starts at 0, and the database chooses its id.
void AddFault(Transaction& t, const Fault& fault) {
    Query query(t.Db(),
                "INSERT INTO faults(call, status, match, skip, times, seen) VALUES (?1, ?2, ?3, ?4, ?5, 0)");
    query.BindText(1, fault.call)
        .Bind(2, fault.status)
        .BindBlob(3, fault.match)
        .Bind(4, static_cast<std::int64_t>(fault.skip));
    // An absent number of times becomes NULL, which FaultsOf turns back into an empty field.
    if (fault.times)
        query.Bind(5, static_cast<std::int64_t>(*fault.times));
    else
        query.BindNull(5);
    query.Run();
}

// Stores the count as given and does not add to it, so the caller works out the new total from the
// row it read.
void SetFaultSeen(Transaction& t, std::int64_t id, std::uint64_t seen) {
    Query query(t.Db(), "UPDATE faults SET seen = ?2 WHERE id = ?1");
    query.Bind(1, id).Bind(2, static_cast<std::int64_t>(seen)).Run();
}

void ClearFaults(Transaction& t) {
    t.Db().Execute("DELETE FROM faults");
}

} // namespace machine
