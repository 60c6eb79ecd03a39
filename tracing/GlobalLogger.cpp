// The Global Logger settings: the system starts the Global Logger session at boot from these registry values,
// with the drivers' providers found in the subkeys named by their GUIDs.
#include <span>

#include "platform/Handles.h"
#include "toolkit/Toolkit.h"
#include "tracing/TracePropertiesBlock.h"
#include "tracing/TraceSession.h"
#include "tracing/WindowsVersion.h"

namespace tracing {
namespace {

constexpr char kGlobalLoggerKey[] = "System\\CurrentControlSet\\Control\\WMI\\GlobalLogger\\";

constexpr char kStartValue[] = "Start";
constexpr char kFlagsValue[] = "Flags";
constexpr char kLevelValue[] = "Level";

// The Global Logger session is known by this handle; it has no name of its own to stop it by.
constexpr platform::TraceHandle kGlobalLoggerHandle = 1;

platform::RegistryKey OpenKey(platform::RegKeyHandle parent, const std::string& path) {
    return platform::CreateRegistryKey(parent, path, platform::kRegOptionNonVolatile,
                                       platform::kKeyAllAccess);
}

// False when the value could not be written.
bool SetDword(const platform::RegistryKey& key, const char* name, std::uint32_t value) {
    return platform::RegSetValueEx(key.Get(), name, platform::kRegDword, &value, sizeof value) ==
           platform::kSuccess;
}

bool SetText(const platform::RegistryKey& key, const char* name, const std::string& text) {
    return platform::RegSetValueEx(key.Get(), name, platform::kRegSz, text.c_str(),
                                   static_cast<std::uint32_t>(text.size() + 1)) == platform::kSuccess;
}

// The values beside "Start" that come from the settings, in the order they are written. Enable writes those
// the settings give (a value of 0 or "" is not written and keeps what an earlier enable left); disable
// deletes them all.
struct SettingsValue {
    const char* name;
    // Writes the value from the settings, or nothing when they leave it out; false when a write fails.
    bool (*write)(const platform::RegistryKey& key, const char* name, const TraceSettings& settings);
};
constexpr SettingsValue kSettingsValues[] = {
    {"FlushTimer",
     [](const platform::RegistryKey& key, const char* name, const TraceSettings& settings) {
         return settings.flushTimer == 0 || SetDword(key, name, settings.flushTimer);
     }},
    {"FileName",
     [](const platform::RegistryKey& key, const char* name, const TraceSettings& settings) {
         return settings.logFileName.empty() || SetText(key, name, settings.logFileName);
     }},
    {"EnableKernelFlags",
     [](const platform::RegistryKey& key, const char* name, const TraceSettings& settings) {
         return settings.kernelFlags == 0 || SetDword(key, name, settings.kernelFlags);
     }},
};

// A deletion that finds nothing to delete leaves the registry as wanted.
bool Deleted(platform::Status status) {
    return status == platform::kSuccess || status == platform::kErrorFileNotFound;
}

// The provider's subkey with its flag word and level; false when the subkey cannot be opened or a value
// cannot be written (the other value is written all the same).
bool WriteProvider(const platform::RegistryKey& globalLogger, const platform::Guid& guid, std::uint32_t flags,
                   std::uint32_t level) {
    const platform::RegistryKey provider = OpenKey(globalLogger.Get(), CTraceSession::GuidRegistryText(guid));
    if (!provider)
        return false;
    const bool flagsWritten = SetDword(provider, kFlagsValue, flags);
    const bool levelWritten = SetDword(provider, kLevelValue, level);
    return flagsWritten && levelWritten;
}

} // namespace

std::string CTraceSession::GuidRegistryText(const platform::Guid& guid) {
    std::string text = platform::GuidToString(guid);
    if (IsWindowsVersion(6, 0))
        return "{" + text + "}";
    return text;
}

bool CTraceSession::EnableGlobalLogger(const TraceSettings& settings) {
    bool failed = false;
    {
        const platform::RegistryKey key = OpenKey(platform::kHKeyLocalMachine, kGlobalLoggerKey);
        if (!key) {
            failed = true;
        } else {
            // A value not written here keeps what an earlier enable left. A write that fails makes the
            // enable fail, but the remaining values are still written.
            if (!SetDword(key, kStartValue, 1))
                failed = true;
            for (const SettingsValue& value : kSettingsValues) {
                if (!value.write(key, value.name, settings))
                    failed = true;
            }
            if (!WriteProvider(key, firstProviderGuid, settings.firstProviderFlags, settings.level))
                failed = true;
            if (!SkipsSecondProvider() &&
                !WriteProvider(key, secondProviderGuid, settings.secondProviderFlags, settings.level))
                failed = true;
        }
    }
    if (failed) {
        tk::MessageBox(
            nullptr,
            "Failed to enable the Global Logger!\t\nUser may not have enough previliges to execute this "
            "operation!\t",
            "Enable Global Logger...", tk::MessageIcon::Error);
        return false;
    }
    tk::MessageBox(
        nullptr,
        "Global Logger is enabled/updated successfully.\t\nYou need to reboot the system for the changes "
        "to take effect.\t\n",
        "Enable Global Logger", tk::MessageIcon::Information);
    return true;
}

bool CTraceSession::DisableGlobalLogger() {
    platform::Status stopStatus;
    {
        std::unique_ptr<TracePropertiesBlock> block = TracePropertiesBlock::Make();
        if (!block)
            return false;
        platform::EventTraceProperties* properties = block->Get();
        stopStatus = platform::ControlTrace(kGlobalLoggerHandle, nullptr, properties,
                                            platform::kEventTraceControlStop);
    }
    // No Global Logger session running is no error: the settings are cleared all the same.
    const bool stopped =
        stopStatus == platform::kSuccess || stopStatus == platform::kErrorWmiInstanceNotFound;
    if (!stopped)
        ReportStatus("Disable Global Logger ...", stopStatus);
    bool cleared = true;
    {
        const platform::RegistryKey key = OpenKey(platform::kHKeyLocalMachine, kGlobalLoggerKey);
        if (!key) {
            cleared = false;
        } else {
            // Whatever cannot be cleared, the rest is cleared all the same.
            if (!SetDword(key, kStartValue, 0))
                cleared = false;
            // Every driver's providers go, whichever page asked.
            const auto deleteProvider = [&cleared](const platform::Guid& guid) {
                if (!Deleted(platform::RegDeleteKey(platform::kHKeyLocalMachine,
                                                    kGlobalLoggerKey + GuidRegistryText(guid))))
                    cleared = false;
            };
            for (const pages::DriverEntry& driver : pages::Drivers()) {
                deleteProvider(driver.firstProviderGuid);
                if (!driver.singleProvider)
                    deleteProvider(driver.secondProviderGuid);
            }
            for (const SettingsValue& value : kSettingsValues) {
                if (!Deleted(platform::RegDeleteValue(key.Get(), value.name)))
                    cleared = false;
            }
        }
    }
    if (!cleared) {
        tk::MessageBox(nullptr,
                       "Failed to disable the Global Logger!\tUser may not have enough previliges to execute "
                       "this operation!\t",
                       "Disable Global Logger...", tk::MessageIcon::Error);
        return false;
    }
    if (stopped) {
        tk::MessageBox(nullptr, "Global Logger is disabled successfully.\t\n", "Disable Global Logger",
                       tk::MessageIcon::Information);
    }
    return true;
}

} // namespace tracing
