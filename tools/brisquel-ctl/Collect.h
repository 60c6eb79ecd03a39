// The support archive of one trace session: its log files with the machine's state, in one cabinet.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/brisquel-ctl/Support.h"
#include "tracing/Outcome.h"

namespace ctl {

// What a session logs into, as a query of it tells, or as the page's settings say when it does not run.
struct LogFiles {
    std::string sessionName;
    std::string logFileName; // "" for a session without a log file
    std::uint32_t logFileMode = 0;
    bool running = false;
};

// The query of a running session; a failed query names its call and status, 4201 when none runs.
// The Windows query gives no count of the events written: the buffers written stand for them.
struct SessionCounts {
    std::uint32_t buffersWritten = 0;
    std::uint32_t eventsLost = 0;
    std::uint32_t buffersLost = 0; // log file and real-time buffers lost
};
tracing::Outcome QuerySession(const std::string& sessionName, LogFiles* files,
                              SessionCounts* counts = nullptr);
// Writes the buffer the session is filling to its log file (ControlTrace's flush).
tracing::Outcome FlushSession(const std::string& sessionName);

struct CollectRequest {
    const core::DriverEntry* driver = nullptr; // null for the Global Logger
    LogFiles files;
    std::optional<std::string> out; // the archive's Windows path as given
    std::string settingsName;       // the settings file's name inside the archive ("Kvel.bqc")
    // Saves the page's current settings at this Windows path; false when it could not.
    std::function<bool(const std::string& path)> saveSettings;
    // The status to archive, when taken earlier (a capture takes it while its session still runs); else it is
    // gathered now.
    std::optional<Status> status;
    // Whether the collection is to end (Ctrl+C); asked before and while the archive is written. Empty: it
    // runs to its end.
    std::function<bool()> interrupted;
};

struct CollectResult {
    tracing::Outcome outcome = tracing::Outcome::Failed();
    std::string archive; // its Windows path, when it was written
};

// Writes the archive: the log files (a new-file series: each of its files), status.json, the settings, the
// Global Logger key as a regedit file, system.txt and manifest.txt. The archive appears under its name only
// when whole; what was staged for it is removed. Messages go to err, the archive's name to out.
CollectResult Collect(Host& host, SupportMachine& machine, const CollectRequest& request, std::ostream& out,
                      std::ostream& err);

// The Global Logger key as regedit's "Windows Registry Editor Version 5.00" file (UTF-16LE, CR LF).
std::string RegeditFile(const GlobalLoggerRegistry& registry);
// The files of a new-file series named by pattern (every %d a number) among names.
std::vector<std::string> SeriesMembers(const std::string& pattern, const std::vector<std::string>& names);

} // namespace ctl
