// The machine's drivers: the three of the driver catalogue, by the names brisquel-sim gives them, with their
// providers and trace categories. A driver that is installed is loaded (its providers registered) unless it
// has been unloaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DriverCatalogue.h"
#include "machine/MachineStore.h"

namespace machine {

// The driver of that brisquel-sim name ("orvalund", "kvel", "torsey"), or null.
const core::DriverEntry* DriverNamed(std::string_view name);
// The driver's brisquel-sim name: its page-set keyword in lower case.
std::string DriverName(const core::DriverEntry& driver);
// Its providers: one, or two.
std::vector<Guid> DriverProviders(const core::DriverEntry& driver);
// The driver that registers this provider, or null.
const core::DriverEntry* DriverOfProvider(const Guid& provider);

// The installed drivers that are loaded, by name.
std::vector<std::string> LoadedDrivers(Transaction& t);
bool IsLoaded(Transaction& t, std::string_view name);
// Whether a loaded driver has registered this provider.
bool IsRegistered(Transaction& t, const Guid& provider);

// Loads or unloads an installed driver: 0, or 1 (kErrorInvalidFunction) for one that is not installed. A
// driver that loads registers its providers: the enables that wait for them reach them, and while the Global
// Logger session runs, each takes its enable from its Global Logger subkey unless a session holds it.
Status SetDriverLoaded(Transaction& t, std::string_view name, bool loaded);

} // namespace machine
