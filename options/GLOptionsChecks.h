// The values of the Global Logger Options dialog, read from and formed into a Global Logger options record,
// and the checks that Save runs on them. Plain functions, so they work without a window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "options/TraceOptionsChecks.h"

namespace options {

// The Global Logger options record as the dialog shows it, field by field.
struct GlobalLoggerValues {
    std::string level = "TRACE_LEVEL_VERBOSE";
    int process = 0;
    int thread = 0;
    int diskIo = 0;
    int network = 0;
    int flush = 0;
    std::string flushInterval = "2";
    std::string fileName = "C:\\HarluneGlobalTrace.etl";
};

// The values of a record read field by field; an empty record gives the built-in values above.
GlobalLoggerValues ReadGlobalLoggerRecord(std::string record);
// The record formed from the values, in record order.
std::string FormGlobalLoggerRecord(const GlobalLoggerValues& values);

inline constexpr std::string_view kFileNeedsExtension =
    "The log file(s) needs to have an extention! (*.etl)\t";

// Runs the checks of Save in their order and returns the first that fails, or nothing when all pass.
// fileNameTest tells whether a log file of the given name can be opened.
std::optional<CheckFailure> FirstFailingCheck(const GlobalLoggerValues& values,
                                              const std::function<bool(const std::string&)>& fileNameTest);

} // namespace options
