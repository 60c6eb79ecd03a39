// Driver detection: whether each driver is present on this machine. Every failure counts as absent; nothing
// here shows a message.
#pragma once

#include <string>

#include "core/DriverCatalogue.h"

namespace app {

// Asks Windows Management Instrumentation for the port status class of the Orvalund driver: true when the
// query returns at least one instance.
bool DetectOrvalundDriver();

// The device name probed for the driver: its plain name, or under WOW64 the name of the machine's own
// architecture ("ia64" or "x64" appended). Empty for a driver found without a device.
std::string ProbedDeviceName(core::DriverIndex driver);

// True when the driver's device opens.
bool ProbeDriverDevice(core::DriverIndex driver);

// True when the program runs as a 32-bit process on 64-bit Windows (also when the question cannot be answered
// by a system that can run such processes).
bool IsWow64();

} // namespace app
