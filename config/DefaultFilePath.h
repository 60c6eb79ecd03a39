// Where a driver's default configuration file lies: in the program's own folder.
#pragma once

#include <string>
#include <string_view>

namespace config {

// Everything before the last backslash of the program's file name, a backslash, then fileName.
// A program file name without a backslash gives a backslash followed by fileName.
std::string DefaultFilePath(std::string_view moduleFileName, std::string_view fileName);

} // namespace config
