// Save Settings and Load Settings of a driver page: which file, the safe write, the read and its checks, and
// the messages the user sees. The page supplies what it shows and applies what a load gives back.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "config/ConfigFile.h"
#include "core/DriverCatalogue.h"
#include "toolkit/Toolkit.h"

namespace config {

// The driver's default configuration file, next to the program; none when the program's own name is unknown.
std::optional<std::string> DefaultConfigPath(const core::DriverEntry& driver);

// Writes contents to a new file of its own beside path and lets it take path's place. On any failure the
// file at path is as it was and the new file is gone; at any moment path holds a whole old or a whole new
// file, however many saves run at once.
bool WriteFileSafely(const std::string& path, std::span<const char> contents);

// Saves to the driver's default file (silently) or to a file the user chooses in a save dialog (a failure
// is reported). contents is asked for only once there is a file to write.
void SaveSettings(const tk::CWnd* owner, const core::DriverEntry& driver, bool toDefaultFile,
                  const std::function<ConfigContents()>& contents);

// Loads the driver's default file (silently) or a file the user chooses in an open dialog (every failure is
// reported). Gives the file's contents when it was read and belongs to this driver and version.
std::optional<ConfigContents> LoadSettings(const tk::CWnd* owner, const core::DriverEntry& driver,
                                           bool fromDefaultFile);

} // namespace config
