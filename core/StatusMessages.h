// The operation status messages: the one place where a Windows status number becomes text.
#pragma once

#include <string>

#include "core/Status.h"

namespace core {

// The message for a status, with the number filled in ("...\t\nOperation Status:  5L\n").
std::string FormatStatusMessage(Status status);

} // namespace core
