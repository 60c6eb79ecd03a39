/*
 * Turns option records into trace settings and runs one driver's trace session: query, start,
 * enable or disable providers, stop. A successful Query replaces the session handle, the log file
 * name and the properties block with what the system reports. EnableProvider and Stop begin with
 * it, so they work on the session as it stands, even one this object did not start; Start builds a
 * fresh block instead. Start, EnableProvider and Stop return outcomes carrying their error
 * messages, and no box is shown from here.
 */
#include "tracing/TraceSession.h"

#include <utility>

#include "core/OptionsRecords.h"
#include "core/TraceOptionsRecord.h"
#include "tracing/TracePropertiesBlock.h"

namespace tracing {
namespace {

constexpr char kStartCaption[] = "Start Trace ...";
constexpr char kEnableCaption[] = "Enable Trace ...";
constexpr char kStopCaption[] = "Stop Trace ...";

// The calls whose failures the operations report, by the names the machine's fault list gives them.
constexpr std::string_view kStartCall = "StartTrace";
// The same name as kStopCall, because querying and stopping both go through ControlTrace and
// differ in the control code passed.
constexpr std::string_view kQueryCall = "ControlTrace";
constexpr std::string_view kEnableCall = "EnableTrace";
constexpr std::string_view kStopCall = "ControlTrace";

// Used when the trace options name no log file.
constexpr char kFallbackLogFile[] = "C:\\HarluneTrace.etl";

// Log file output in debugger mode: 3 kilobyte buffers, filtered to the kernel debugger, in real time.
constexpr std::uint32_t kDebuggerBufferSize = 3;
constexpr std::uint32_t kDebuggerLogFileMode = platform::kEventTraceKdFilterMode |
                                               platform::kEventTraceUseGlobalSequence |
                                               platform::kEventTraceRealTimeMode;

// Kernel event flags, in the order of their fields in both records: process, thread, disk I/O, network.
constexpr std::uint32_t kKernelFlags[] = {0x1, 0x2, 0x100, 0x10000};

constexpr std::uint32_t kDisableLevel = 5;

std::uint32_t NumberOf(const std::string& field) {
    return static_cast<std::uint32_t>(core::DecimalValue(field));
}

// A level field that begins with none of the level names leaves the level as it was.
void ReadLevel(const std::string& field, TraceSettings& settings) {
    const int level = core::LevelOfName(field);
    if (level >= 0)
        settings.level = static_cast<std::uint32_t>(level);
}

// A template because the two option records are different types that share these four fields. The
// bits are added to those already set: process and disk I/O switched on give 0x1 | 0x100 = 0x101.
template <class Options>
void ReadKernelFlags(const Options& options, TraceSettings& settings) {
    // The order must match kKernelFlags, since one index serves both arrays.
    const int fields[] = {options.process, options.thread, options.diskIo, options.network};
    for (std::size_t i = 0; i < std::size(kKernelFlags); ++i) {
        if (fields[i] != 0)
            settings.kernelFlags |= kKernelFlags[i];
    }
}

} // namespace

CTraceSession::CTraceSession(core::DriverIndex index) {
    const core::DriverEntry& driver = core::DriverByIndex(index);
    sessionName = std::string(driver.sessionName);
    firstProviderGuid = driver.firstProviderGuid;
    secondProviderGuid = driver.secondProviderGuid;
    singleProvider_ = driver.singleProvider;
    // Must come last: Query looks the session up by sessionName and passes firstProviderGuid. A
    // session left running earlier is thus found again, with its handle and log file name.
    running_ = Query();
}

// Makes no stop call, so a running session outlives this object until Stop is called for it.
CTraceSession::~CTraceSession() = default;

TraceSettings CTraceSession::ParseTraceOptions(const std::string& record) {
    const core::TraceOptions options = core::ReadTraceOptions(record, core::FlagReading::ExactlyOne);
    TraceSettings settings;
    settings.toDebugger = options.logFiles != 0 ? 0 : 1; // the debugger field is implied by this one
    ReadLevel(options.level, settings);
    ReadKernelFlags(options, settings);
    if (options.realTime != 0)
        settings.logFileMode |= platform::kEventTraceRealTimeMode;
    // With flushing off the interval text is ignored and the timer is 0.
    settings.flushTimer = options.flush != 0 ? NumberOf(options.interval) : 0;
    // With several modes on, all their bits are set and the last size wins.
    const std::pair<int, const std::string&> fileModes[] = {
        {options.sequential, options.sequentialSize},
        {options.circular, options.circularSize},
        {options.newFile, options.newFileSize},
    };
    // In the same order as fileModes, as the loop below pairs them by index. With sequential at
    // size 10 and new file at size 50 both on, both bits are set and maxFileSize ends as 50.
    const std::uint32_t modeBits[] = {platform::kEventTraceFileModeSequential,
                                      platform::kEventTraceFileModeCircular,
                                      platform::kEventTraceFileModeNewFile};
    for (std::size_t i = 0; i < std::size(fileModes); ++i) {
        if (fileModes[i].first != 0) {
            settings.logFileMode |= modeBits[i];
            settings.maxFileSize = NumberOf(fileModes[i].second);
        }
    }
    settings.logFileName = options.baseName;
    if (settings.logFileMode & platform::kEventTraceFileModeNewFile) {
        // The system puts the file's sequence number where "%d" stands.
        std::string numbered;
        // The marker goes in front of the dot, which is then copied as well: "trace.etl" becomes
        // "trace%d.etl".
        for (char c : settings.logFileName) {
            if (c == '.')
                numbered += "%d";
            numbered += c;
        }
        settings.logFileName = std::move(numbered);
    }
    return settings;
}

TraceSettings CTraceSession::ParseGlobalLoggerOptions(const std::string& record) {
    const core::GlobalLoggerOptions options =
        core::ReadGlobalLoggerOptions(record, core::FlagReading::ExactlyOne);
    TraceSettings settings;
    ReadLevel(options.level, settings);
    ReadKernelFlags(options, settings);
    // A timer of 0, like an empty file name or no kernel flags, makes EnableGlobalLogger leave
    // that registry value as it is.
    settings.flushTimer = options.flush != 0 ? NumberOf(options.flushInterval) : 0;
    settings.logFileName = options.fileName;
    return settings;
}

// Asks the system for the session by name. On failure the members keep their earlier values, and
// the result does not tell a missing session from another failure or a lack of memory. running_ is
// left to the callers.
bool CTraceSession::Query() {
    std::unique_ptr<TracePropertiesBlock> block = TracePropertiesBlock::Make();
    if (!block)
        return false;
    platform::EventTraceProperties* properties = block->Get();
    properties->Wnode.Flags = platform::kWnodeFlagTracedGuid;
    properties->Wnode.ClientContext = 3;
    properties->Wnode.Guid = firstProviderGuid;
    // The handle is 0 because the session is identified by its name here; the answer comes back in
    // the same block.
    const platform::Status status =
        platform::ControlTrace(0, sessionName.c_str(), properties, platform::kEventTraceControlQuery);
    if (status != platform::kSuccess)
        return false;
    // The query returns the session's handle in this field, and EnableTrace needs it.
    sessionHandle = properties->Wnode.HistoricalContext;
    logFileName = block->LogFileName();
    // The new block is adopted after the call has succeeded. This frees the former block, so a
    // pointer taken earlier from properties_->Get() is no longer valid after a successful Query.
    properties_ = std::move(block);
    return true;
}

Outcome CTraceSession::Start(const TraceSettings& settings) {
    // Serves the checks made before StartTrace as well as the call itself, so a refused name or a
    // lack of memory is reported in the same form as a system error.
    const auto failed = [](platform::Status status) {
        return Outcome::Failed(kStartCall, status, Outcome::StatusMessage(kStartCaption, status));
    };
    // Set before any check, so the member holds the new name even when the start then fails.
    logFileName = settings.logFileName.empty() ? std::string(kFallbackLogFile) : settings.logFileName;
    const bool toDebugger = settings.toDebugger == 1;
    // A log file name that does not fit the block's log file name area is refused before anything starts.
    if (!toDebugger && logFileName.size() >= platform::kTraceNameAreaSize)
        return failed(platform::kErrorBadLength);
    properties_ = TracePropertiesBlock::Make();
    if (!properties_)
        return failed(platform::kErrorOutOfMemory);
    platform::EventTraceProperties* properties = properties_->Get();
    properties->Wnode.Flags = platform::kWnodeFlagTracedGuid;
    properties->FlushTimer = settings.flushTimer;
    properties->Wnode.Guid = firstProviderGuid;
    if (toDebugger) {
        properties->BufferSize = kDebuggerBufferSize;
        properties->LogFileMode = kDebuggerLogFileMode;
        properties->EnableFlags = settings.kernelFlags;
        // Offset 0 tells the system that there is no log file; Make had set it to the file name
        // area.
        properties_->ClearLogFileOffset();
    } else {
        properties->LogFileMode = settings.logFileMode;
        properties->MaximumFileSize = settings.maxFileSize;
        // The result needs no check, because a name too long for the area was turned away above,
        // before the block was made.
        properties_->SetLogFileName(logFileName);
    }
    const platform::Status status = platform::StartTrace(&sessionHandle, sessionName, properties);
    if (status != platform::kSuccess)
        return failed(status);
    running_ = true;
    // A new session has no providers enabled yet. Stop relies on this flag to decide whether there
    // is anything to disable.
    providersEnabled_ = false;
    return Outcome::Done();
}

Outcome CTraceSession::EnableProvider(const core::Guid& guid, std::uint32_t enable, std::uint32_t level,
                                      std::uint32_t flags) {
    // Fetches the current session handle, which EnableTrace below is given. Any failure of the
    // query is reported as a session that was not found.
    if (!Query()) {
        return Outcome::Failed(kQueryCall, platform::kErrorWmiInstanceNotFound,
                               Outcome::StatusMessage(kEnableCaption, platform::kErrorWmiInstanceNotFound));
    }
    const platform::Status status = platform::EnableTrace(enable, flags, level, guid, sessionHandle);
    // A provider that is already disabled is no error: it ends as NothingToDo, with no message.
    if (status != platform::kSuccess && status != platform::kErrorWmiAlreadyDisabled)
        return Outcome::Failed(kEnableCall, status, Outcome::StatusMessage(kEnableCaption, status));
    // One flag stands for both providers and follows the latest successful call; a failed call
    // leaves it unchanged.
    providersEnabled_ = enable != 0;
    return status == platform::kErrorWmiAlreadyDisabled ? Outcome::NothingToDo() : Outcome::Done();
}

Outcome CTraceSession::Stop() {
    if (!Query()) {
        return Outcome::Failed(kQueryCall, platform::kErrorWmiInstanceNotFound,
                               Outcome::StatusMessage(kStopCaption, platform::kErrorWmiInstanceNotFound));
    }
    Outcome outcome = Outcome::Done();
    // Tested once for both providers, since disabling the first one clears the flag. Include keeps
    // the outcome's kind, so a failed disable adds its failure and message but the outcome can
    // still end as Done.
    if (providersEnabled_) {
        // A failed disable is told of; the session is stopped all the same.
        outcome.Include(EnableProvider(firstProviderGuid, 0, kDisableLevel, 0));
        if (!SkipsSecondProvider())
            outcome.Include(EnableProvider(secondProviderGuid, 0, kDisableLevel, 0));
    }
    // The block is fetched here and not before the disabling, because each EnableProvider call
    // queries again and may replace properties_.
    const platform::Status status =
        platform::ControlTrace(0, sessionName.c_str(), properties_->Get(), platform::kEventTraceControlStop);
    // When the stop fails, running_ keeps its value, and the message about it follows those from
    // the disabling.
    if (status != platform::kSuccess) {
        return outcome.Record(kStopCall, status)
            .Show(Outcome::StatusMessage(kStopCaption, status))
            .EndAs(Outcome::Kind::Failed);
    }
    running_ = false;
    return outcome;
}

} // namespace tracing
