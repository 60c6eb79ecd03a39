// The JSON text brisquel-sim show prints: the whole machine as one object.
#pragma once

#include <string>
#include <vector>

#include "machine/Registry.h"
#include "machine/Types.h"

namespace machine {

// keys: every key with its values, the root first, sorted by folded path (as ReadKeys gives them).
std::string ShowJsonText(const MachineOptions& options, const std::vector<RegKey>& keys,
                         const std::vector<SessionInfo>& sessions, const std::vector<std::string>& files);

} // namespace machine
