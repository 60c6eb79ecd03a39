// The JSON text brisquel-sim show prints: the whole machine as one object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/Registry.h"
#include "machine/Types.h"

namespace machine {

// loaded: the installed drivers that are loaded. keys: every key with its values, the root first, sorted by
// folded path (as ReadKeys gives them). logFileSizes: the size of the log file each session writes now.
std::string ShowJsonText(const MachineOptions& options, const std::vector<std::string>& loaded,
                         const std::vector<RegKey>& keys, const std::vector<SessionInfo>& sessions,
                         const std::vector<std::uint64_t>& logFileSizes,
                         const std::vector<std::string>& files);

} // namespace machine
