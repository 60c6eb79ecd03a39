// The checks that Save of the Global Logger Options dialog runs on its values. Plain functions, so they work
// without a window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/OptionsRecords.h"
#include "options/TraceOptionsChecks.h"

namespace options {

inline constexpr std::string_view kFileNeedsExtension =
    "The log file(s) needs to have an extention! (*.etl)\t";

// Runs the checks of Save in their order and returns the first that fails, or nothing when all pass.
// fileNameTest tells whether a log file of the given name can be opened.
std::optional<CheckFailure> FirstFailingCheck(const core::GlobalLoggerOptions& values,
                                              const std::function<bool(const std::string&)>& fileNameTest);

} // namespace options
