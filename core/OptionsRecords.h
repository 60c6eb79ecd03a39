// The two option records as schemas: the trace options record of a driver page (17 fields) and the Global
// Logger options record (8 fields), each with its one reader and its one writer. Both split a record with
// TakeNextField only and form it with RecordWriter, field by field in the record's order.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// How a reader takes a flag field. The options dialogs use the decimal conversion, so "01" and " 1" tick
// their box; the trace session controller counts a flag as on only when its field is exactly "1".
enum class FlagReading { Decimal, ExactlyOne };

// The trace options record, one member per field in record order. The initial values are the built-in ones
// the Trace Logging Options dialog shows for an empty record.
struct TraceOptions {
    int logFiles = 1;                              // 1: log-file output
    int debugger = 0;                              // 2: debugger output
    std::string level = "TRACE_LEVEL_VERBOSE";     // 3
    int process = 0;                               // 4: kernel event flags
    int thread = 0;                                // 5
    int diskIo = 0;                                // 6
    int network = 0;                               // 7
    int realTime = 0;                              // 8
    int flush = 0;                                 // 9
    std::string interval = "2";                    // 10: seconds
    int sequential = 0;                            // 11: file modes, each with its maximum size in megabytes
    std::string sequentialSize = "512";            // 12
    int circular = 0;                              // 13
    std::string circularSize = "512";              // 14
    int newFile = 0;                               // 15
    std::string newFileSize = "512";               // 16
    std::string baseName = "C:\\HarluneTrace.etl"; // 17: the log file base name
};

// Every field of the record, a missing one read as an empty text (a flag that is off); text after the last
// field is not read.
TraceOptions ReadTraceOptions(std::string record, FlagReading flags);
// Flags as "1*" (non-zero) or "0*", texts followed by "*".
std::string WriteTraceOptions(const TraceOptions& options);

// The Global Logger options record. The initial values are the built-in ones the Global Logger Options dialog
// shows for an empty record. The kernel flags stand in the same order as in the trace options record.
struct GlobalLoggerOptions {
    std::string level = "TRACE_LEVEL_VERBOSE";           // 1
    int process = 0;                                     // 2
    int thread = 0;                                      // 3
    int diskIo = 0;                                      // 4
    int network = 0;                                     // 5
    int flush = 0;                                       // 6
    std::string flushInterval = "2";                     // 7: seconds
    std::string fileName = "C:\\HarluneGlobalTrace.etl"; // 8
};

GlobalLoggerOptions ReadGlobalLoggerOptions(std::string record, FlagReading flags);
std::string WriteGlobalLoggerOptions(const GlobalLoggerOptions& options);

// A driver page's record, kept only in its applied-state history: "1*" or "0*" for each check box in record
// order, then the page's trace options record as a whole.
struct PageRecord {
    std::vector<int> states;
    std::string traceOptions;
};
PageRecord ReadPageRecord(std::string record, std::size_t boxCount); // states by decimal conversion
std::string WritePageRecord(std::span<const int> states, std::string_view traceOptions);

} // namespace core
