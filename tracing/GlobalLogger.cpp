// The Global Logger settings: the system starts the Global Logger session at boot from these registry values,
// with the drivers' providers found in the subkeys named by their GUIDs.
#include <optional>
#include <variant>
#include <vector>

#include "platform/Handles.h"
#include "tracing/TracePropertiesBlock.h"
#include "tracing/TraceSession.h"
#include "tracing/WindowsVersion.h"

namespace tracing {
namespace {

constexpr char kGlobalLoggerKey[] = "System\\CurrentControlSet\\Control\\WMI\\GlobalLogger\\";

// The Global Logger session is known by this handle; it has no name of its own to stop it by.
constexpr platform::TraceHandle kGlobalLoggerHandle = 1;

using Data = std::variant<std::uint32_t, std::string>; // a REG_DWORD or a REG_SZ

// The settings, as data: what an enable writes and a disable removes.
//
// "Start" switches the Global Logger on at boot: an enable sets it to 1, a disable to 0.
constexpr char kStartValue[] = "Start";
// The key's values that come from the options, in the order an enable writes them. An enable writes those
// the options give (0 and "" are left out, and keep what an earlier enable wrote); a disable deletes them
// all.
struct OptionValue {
    const char* name;
    std::optional<Data> (*data)(const TraceSettings& settings);
};
constexpr OptionValue kOptionValues[] = {
    {"FlushTimer",
     [](const TraceSettings& settings) -> std::optional<Data> {
         if (settings.flushTimer == 0)
             return std::nullopt;
         return settings.flushTimer;
     }},
    {"FileName",
     [](const TraceSettings& settings) -> std::optional<Data> {
         if (settings.logFileName.empty())
             return std::nullopt;
         return settings.logFileName;
     }},
    {"EnableKernelFlags",
     [](const TraceSettings& settings) -> std::optional<Data> {
         if (settings.kernelFlags == 0)
             return std::nullopt;
         return settings.kernelFlags;
     }},
};
// One subkey per provider, named by the provider's GUID registry text, with its flag word and the level. An
// enable writes the subkeys of its own driver's providers; a disable deletes those of every driver.
constexpr char kFlagsValue[] = "Flags";
constexpr char kLevelValue[] = "Level";

// One change of the settings. A provider's subkey is named when the change is made: its name depends on the
// Windows version, which is asked then.
struct Change {
    enum class Kind { Set, DeleteValue, DeleteSubkey } kind;
    std::optional<core::Guid> provider; // the provider's subkey, or none for the Global Logger key itself
    std::string name;                   // the value (not for DeleteSubkey)
    Data data{};                        // for Set
};

std::vector<Change> EnableChanges(const TraceSettings& settings,
                                  const std::vector<std::pair<core::Guid, std::uint32_t>>& providers) {
    std::vector<Change> changes = {{Change::Kind::Set, std::nullopt, kStartValue, std::uint32_t{1}}};
    for (const OptionValue& value : kOptionValues) {
        if (std::optional<Data> data = value.data(settings))
            changes.push_back({Change::Kind::Set, std::nullopt, value.name, std::move(*data)});
    }
    for (const auto& [guid, flags] : providers) {
        changes.push_back({Change::Kind::Set, guid, kFlagsValue, flags});
        changes.push_back({Change::Kind::Set, guid, kLevelValue, settings.level});
    }
    return changes;
}

std::vector<Change> DisableChanges() {
    std::vector<Change> changes = {{Change::Kind::Set, std::nullopt, kStartValue, std::uint32_t{0}}};
    for (const core::DriverEntry& driver : core::Drivers()) {
        changes.push_back({Change::Kind::DeleteSubkey, driver.firstProviderGuid, "", {}});
        if (!driver.singleProvider)
            changes.push_back({Change::Kind::DeleteSubkey, driver.secondProviderGuid, "", {}});
    }
    for (const OptionValue& value : kOptionValues)
        changes.push_back({Change::Kind::DeleteValue, std::nullopt, value.name, {}});
    return changes;
}

platform::RegistryKey OpenKey(platform::RegKeyHandle parent, const std::string& path,
                              platform::Status* status) {
    return platform::CreateRegistryKey(parent, path, platform::kRegOptionNonVolatile, platform::kKeyAllAccess,
                                       status);
}

platform::Status SetValue(const platform::RegistryKey& key, const std::string& name, const Data& data) {
    if (const auto* number = std::get_if<std::uint32_t>(&data))
        return platform::RegSetValueEx(key.Get(), name, platform::kRegDword, number, sizeof *number);
    const std::string& text = std::get<std::string>(data);
    return platform::RegSetValueEx(key.Get(), name, platform::kRegSz, text.c_str(),
                                   static_cast<std::uint32_t>(text.size() + 1));
}

// A deletion that finds nothing to delete leaves the registry as wanted.
bool Deleted(platform::Status status) {
    return status == platform::kSuccess || status == platform::kErrorFileNotFound;
}

// Applies the changes in order in the open Global Logger key and records every failure in outcome; whatever
// fails, the rest is applied all the same. A provider's subkey is opened (created when missing) for the
// values set in it; when it cannot be opened, none of them is written.
void ApplyChanges(const platform::RegistryKey& key, const std::vector<Change>& changes, Outcome& outcome) {
    std::optional<core::Guid> openProvider;
    platform::RegistryKey subkey;
    for (const Change& change : changes) {
        platform::Status status = platform::kSuccess;
        switch (change.kind) {
        case Change::Kind::Set: {
            if (change.provider && change.provider != openProvider) {
                subkey.Reset();
                openProvider = change.provider;
                subkey = OpenKey(key.Get(), CTraceSession::GuidRegistryText(*change.provider), &status);
                if (!subkey)
                    outcome.Record("RegCreateKeyEx", status);
            }
            if (change.provider && !subkey)
                break;
            status = SetValue(change.provider ? subkey : key, change.name, change.data);
            if (status != platform::kSuccess)
                outcome.Record("RegSetValueEx", status);
            break;
        }
        case Change::Kind::DeleteValue:
            status = platform::RegDeleteValue(key.Get(), change.name);
            if (!Deleted(status))
                outcome.Record("RegDeleteValue", status);
            break;
        case Change::Kind::DeleteSubkey:
            status =
                platform::RegDeleteKey(platform::kHKeyLocalMachine,
                                       kGlobalLoggerKey + CTraceSession::GuidRegistryText(*change.provider));
            if (!Deleted(status))
                outcome.Record("RegDeleteKey", status);
            break;
        }
    }
}

// Opens the Global Logger key and applies the changes; the outcome's failures say what did not happen.
Outcome ApplyToGlobalLogger(const std::vector<Change>& changes) {
    Outcome outcome = Outcome::Done();
    platform::Status status = platform::kSuccess;
    const platform::RegistryKey key = OpenKey(platform::kHKeyLocalMachine, kGlobalLoggerKey, &status);
    if (!key)
        return outcome.Record("RegCreateKeyEx", status);
    ApplyChanges(key, changes, outcome);
    return outcome;
}

const Message kEnabled{
    "Enable Global Logger", tk::MessageIcon::Information,
    "Global Logger is enabled/updated successfully.\t\nYou need to reboot the system for the "
    "changes to take effect.\t\n"};
const Message kEnableFailed{"Enable Global Logger...", tk::MessageIcon::Error,
                            "Failed to enable the Global Logger!\t\nUser may not have enough previliges to "
                            "execute this operation!\t"};
const Message kDisabled{"Disable Global Logger", tk::MessageIcon::Information,
                        "Global Logger is disabled successfully.\t\n"};
const Message kDisableFailed{"Disable Global Logger...", tk::MessageIcon::Error,
                             "Failed to disable the Global Logger!\tUser may not have enough previliges to "
                             "execute this operation!\t"};
constexpr char kDisableCaption[] = "Disable Global Logger ...";

} // namespace

std::string CTraceSession::GuidRegistryText(const core::Guid& guid) {
    std::string text = core::GuidToString(guid);
    if (IsWindowsVersion(6, 0))
        return "{" + text + "}";
    return text;
}

Outcome CTraceSession::EnableGlobalLogger(const TraceSettings& settings) {
    std::vector<std::pair<core::Guid, std::uint32_t>> providers = {
        {firstProviderGuid, settings.firstProviderFlags}};
    if (!SkipsSecondProvider())
        providers.emplace_back(secondProviderGuid, settings.secondProviderFlags);
    Outcome outcome = ApplyToGlobalLogger(EnableChanges(settings, providers));
    if (!outcome.Failures().empty())
        return outcome.Show(kEnableFailed).EndAs(Outcome::Kind::Failed);
    return outcome.Show(kEnabled);
}

Outcome CTraceSession::DisableGlobalLogger() {
    platform::Status stopStatus;
    {
        std::unique_ptr<TracePropertiesBlock> block = TracePropertiesBlock::Make();
        if (!block)
            return Outcome::Failed().Record("ControlTrace", platform::kErrorOutOfMemory); // shows nothing
        stopStatus = platform::ControlTrace(kGlobalLoggerHandle, nullptr, block->Get(),
                                            platform::kEventTraceControlStop);
    }
    Outcome outcome = Outcome::Done();
    // No Global Logger session running is no error: the settings are cleared all the same.
    const bool stopped =
        stopStatus == platform::kSuccess || stopStatus == platform::kErrorWmiInstanceNotFound;
    if (!stopped)
        outcome.Record("ControlTrace", stopStatus).Show(Outcome::StatusMessage(kDisableCaption, stopStatus));
    const Outcome cleared = ApplyToGlobalLogger(DisableChanges());
    outcome.Include(cleared);
    if (!cleared.Failures().empty())
        return outcome.Show(kDisableFailed).EndAs(Outcome::Kind::Failed);
    if (stopped)
        outcome.Show(kDisabled);
    return outcome;
}

} // namespace tracing
