// The two program-wide values: the engineering flag and the Global Logger options record.
#pragma once

#include <string>

namespace options {

// 0 or 1; set once at start-up; read only by the Trace Logging Options dialog.
int& EngineeringFlag();
// Empty at first; the main window sets the default at start-up.
std::string& GlobalLoggerOptions();

} // namespace options
