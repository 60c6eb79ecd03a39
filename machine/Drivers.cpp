/*
 * Tells which drivers a machine has loaded, and loads or unloads them. The stored state lists only
 * the unloaded names, so a loaded driver is an installed one that is missing from that list.
 * Questions about load state read the lists anew through the caller's transaction, while names and
 * provider GUIDs are resolved by searching core::Drivers().
 */
#include "machine/Drivers.h"

#include <algorithm>
#include <cctype>

#include "machine/Sessions.h"
#include "machine/StateRows.h"

namespace machine {

namespace {

bool Contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

const core::DriverEntry* DriverNamed(std::string_view name) {
    for (const core::DriverEntry& driver : core::Drivers()) {
        if (DriverName(driver) == name)
            return &driver;
    }
    return nullptr;
}

std::string DriverName(const core::DriverEntry& driver) {
    return core::DriverCommandName(driver);
}

std::vector<std::string> AllDriverNames() {
    std::vector<std::string> names;
    for (const core::DriverEntry& driver : core::Drivers())
        names.push_back(DriverName(driver));
    return names;
}

bool IsDriverName(std::string_view name) {
    return DriverNamed(name) != nullptr;
}

// The order matters: Drive uses a category's flag word as an index into this list, so word 0 must
// find the first provider.
std::vector<Guid> DriverProviders(const core::DriverEntry& driver) {
    std::vector<Guid> providers{driver.firstProviderGuid};
    if (!driver.singleProvider)
        providers.push_back(driver.secondProviderGuid);
    return providers;
}

const core::DriverEntry* DriverOfProvider(const Guid& provider) {
    for (const core::DriverEntry& driver : core::Drivers()) {
        const std::vector<Guid> providers = DriverProviders(driver);
        if (std::find(providers.begin(), providers.end(), provider) != providers.end())
            return &driver;
    }
    return nullptr;
}

std::vector<std::string> LoadedDrivers(Transaction& t) {
    const std::vector<std::string> unloaded = ReadUnloaded(t);
    std::vector<std::string> loaded;
    for (const std::string& name : ReadOptions(t).drivers) {
        if (!Contains(unloaded, name))
            loaded.push_back(name);
    }
    return loaded;
}

bool IsLoaded(Transaction& t, std::string_view name) {
    return Contains(LoadedDrivers(t), name);
}

// A provider that belongs to no known driver counts as not registered.
bool IsRegistered(Transaction& t, const Guid& provider) {
    const core::DriverEntry* driver = DriverOfProvider(provider);
    return driver != nullptr && IsLoaded(t, DriverName(*driver));
}

Status SetDriverLoaded(Transaction& t, std::string_view name, bool loaded) {
    if (!HasDriver(ReadOptions(t), name))
        return kErrorInvalidFunction;
    std::vector<std::string> unloaded = ReadUnloaded(t);
    const bool wasLoaded = !Contains(unloaded, name);
    // Asking for the state the driver already has succeeds without a write and without enabling
    // providers again.
    if (wasLoaded == loaded)
        return kSuccess;
    // The find cannot miss: loading gets this far only when the name is on the list.
    if (loaded)
        unloaded.erase(std::find(unloaded.begin(), unloaded.end(), name));
    else
        unloaded.emplace_back(name);
    // Written before the providers are enabled, so that a read through t during that call finds
    // the driver loaded.
    WriteUnloaded(t, unloaded);
    if (loaded) {
        const std::vector<Guid> providers = DriverProviders(*DriverNamed(name));
        EnableGlobalLoggerProviders(t, &providers);
    }
    return kSuccess;
}

} // namespace machine
