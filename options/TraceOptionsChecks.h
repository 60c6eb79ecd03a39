// The checks that Save of the Trace Logging Options dialog runs on its values. Plain functions, so they work
// without a window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/OptionsRecords.h"

namespace options {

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
std::optional<CheckFailure> FirstFailingCheck(const core::TraceOptions& values,
                                              const std::function<bool(const std::string&)>& fileNameTest);

} // namespace options
