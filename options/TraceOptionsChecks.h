// The values of the Trace Logging Options dialog, read from and formed into a trace options record, and the
// checks that Save runs on them. Plain functions, so they work without a window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace options {

// One value per control of the dialog; the initial values are the dialog's built-in ones, shown for an
// empty record.
struct TraceOptionsValues {
    int logFiles = 1; // record field 1
    int debugger = 0; // 2
    std::string level = "TRACE_LEVEL_VERBOSE";
    int process = 0;  // 4
    int thread = 0;   // 5
    int diskIo = 0;   // 6
    int network = 0;  // 7
    int realTime = 0; // 8
    int flush = 0;    // 9
    std::string interval = "2";
    int sequential = 0; // 11
    std::string sequentialSize = "512";
    int circular = 0; // 13
    std::string circularSize = "512";
    int newFile = 0; // 15
    std::string newFileSize = "512";
    std::string baseName = "C:\\HarluneTrace.etl"; // 17
};

// The 17 fields of a non-empty record: flags by decimal conversion, the other fields as text. Missing fields
// read as empty texts (and so as flags that are off).
TraceOptionsValues ReadTraceOptionsValues(std::string record);
// The record of the values: flags as "1*" or "0*", texts followed by "*", in field order.
std::string FormTraceOptionsRecord(const TraceOptionsValues& values);

// An interval or a size as the checks want it: not empty and not beginning with "0".
bool IsValidCountText(std::string_view text);

struct CheckFailure {
    int control;              // the control that gets the keyboard focus
    std::string_view message; // shown under "Data Error"
};

inline constexpr std::string_view kDataErrorCaption = "Data Error";
inline constexpr std::string_view kInvalidFlushInterval = "Invalid flush interval value!\t";
inline constexpr std::string_view kInvalidMaximumFileSize = "Invalid maximum file size value!\t";
inline constexpr std::string_view kBaseNameNeedsExtension =
    "Base Name for the log file(s) needs to have an extention! (*.etl)\t";
inline constexpr std::string_view kBaseNameNotValid =
    "The provided Base Name for the log file(s) is not valid!\t";

// Runs the checks of Save in their order and returns the first that fails, or nothing when all pass.
// fileNameTest tells whether a log file of the given name can be opened.
std::optional<CheckFailure> FirstFailingCheck(const TraceOptionsValues& values,
                                              const std::function<bool(const std::string&)>& fileNameTest);

} // namespace options
