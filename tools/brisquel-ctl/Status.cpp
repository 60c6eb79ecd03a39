#include "tools/brisquel-ctl/Status.h"

#include <cctype>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/Ansi.h"
#include "core/TraceOptionsRecord.h"

namespace ctl {
namespace {

using nlohmann::json;

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegDword = 4;

// The log file mode bits a session of this program can have, with the names the text shows.
struct ModeBit {
    std::uint32_t bit;
    const char* name;
};
constexpr ModeBit kModeBits[] = {
    {0x1, "sequential"},  {0x2, "circular"},           {0x8, "new file"},
    {0x100, "real-time"}, {0x4000, "global sequence"}, {0x80000, "kernel debugger"},
};

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string ModeText(std::uint32_t mode) {
    std::string names;
    for (const ModeBit& bit : kModeBits) {
        if (mode & bit.bit)
            names += (names.empty() ? "" : ", ") + std::string(bit.name);
    }
    return Hex(mode) + (names.empty() ? "" : " (" + names + ")");
}

std::string LevelText(std::uint32_t level) {
    std::string text = std::to_string(level);
    if (level < std::size(core::kLevelNames))
        text += " (" + std::string(core::kLevelNames[level]) + ")";
    return text;
}

std::optional<std::uint32_t> DwordOf(const RegistryValue& value) {
    if (value.type != kRegDword || value.data.size() != 4)
        return std::nullopt;
    return std::uint32_t{value.data[0]} | std::uint32_t{value.data[1]} << 8 |
           std::uint32_t{value.data[2]} << 16 | std::uint32_t{value.data[3]} << 24;
}

std::string TextOf(const RegistryValue& value) {
    std::string text(value.data.begin(), value.data.end());
    return text.substr(0, text.find('\0'));
}

std::string TypeName(std::uint32_t type) {
    switch (type) {
    case kRegSz:
        return "REG_SZ";
    case kRegDword:
        return "REG_DWORD";
    default:
        return "type " + std::to_string(type);
    }
}

// A value as the text shows it: a number in decimal and hexadecimal, a text as it is.
std::string ValueText(const RegistryValue& value) {
    if (const std::optional<std::uint32_t> number = DwordOf(value))
        return std::to_string(*number) + " (" + Hex(*number) + ")";
    if (value.type == kRegSz)
        return TextOf(value);
    return TypeName(value.type) + ", " + std::to_string(value.data.size()) + " bytes";
}

json ValueJson(const RegistryValue& value) {
    if (const std::optional<std::uint32_t> number = DwordOf(value))
        return {{"type", "REG_DWORD"}, {"data", *number}};
    if (value.type == kRegSz)
        return {{"type", "REG_SZ"}, {"data", core::AnsiToUtf8(TextOf(value))}};
    return {{"type", TypeName(value.type)}, {"size", value.data.size()}};
}

const RegistryValue* FindValue(const std::vector<RegistryValue>& values, std::string_view name) {
    for (const RegistryValue& value : values) {
        if (value.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), value.name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return &value;
    }
    return nullptr;
}

// The driver one of whose providers a Global Logger subkey names (with or without braces), or null.
const core::DriverEntry* DriverOfSubkey(const std::string& subkey) {
    const std::optional<core::Guid> guid = core::GuidFromString(subkey);
    if (!guid)
        return nullptr;
    for (const core::DriverEntry& driver : core::Drivers()) {
        if (driver.firstProviderGuid == *guid || driver.secondProviderGuid == *guid)
            return &driver;
    }
    return nullptr;
}

std::vector<core::Guid> ProvidersOf(const core::DriverEntry& driver) {
    std::vector<core::Guid> guids{driver.firstProviderGuid};
    if (!driver.singleProvider)
        guids.push_back(driver.secondProviderGuid);
    return guids;
}

void AppendSession(std::string& text, const SessionState& session) {
    text += "  log file: " + (session.logFileName.empty() ? std::string("none") : session.logFileName) + "\n";
    text += "  mode: " + ModeText(session.logFileMode) + ", maximum file size " +
            std::to_string(session.maximumFileSize) + " MB, flush timer " +
            std::to_string(session.flushTimer) + " s\n";
    if (!session.providersKnown)
        text += "  providers: not known on this version of Windows\n";
    for (const ProviderState& provider : session.providers)
        text += "  provider " + core::GuidToString(provider.guid) + ": level " + LevelText(provider.level) +
                ", flags " + Hex(provider.flags) + "\n";
}

json SessionJson(const SessionState& session) {
    json result = {{"running", session.running}};
    if (!session.running)
        return result;
    result["logFileName"] = core::AnsiToUtf8(session.logFileName);
    result["logFileMode"] = session.logFileMode;
    result["maximumFileSize"] = session.maximumFileSize;
    result["flushTimer"] = session.flushTimer;
    json providers = json::array();
    for (const ProviderState& provider : session.providers)
        providers.push_back({{"guid", core::GuidToString(provider.guid)},
                             {"level", provider.level},
                             {"flags", provider.flags}});
    result["providers"] = session.providersKnown ? providers : json();
    return result;
}

} // namespace

std::string DriverName(const core::DriverEntry& driver) {
    std::string name(driver.pageSetKeyword);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

Status GatherStatus(MachineAccess& machine) {
    Status status;
    std::vector<core::Guid> every;
    for (const core::DriverEntry& driver : core::Drivers()) {
        const std::vector<core::Guid> guids = ProvidersOf(driver);
        every.insert(every.end(), guids.begin(), guids.end());
        status.drivers.push_back({&driver, machine.Session(driver.sessionName, guids)});
    }
    status.globalLogger = machine.GlobalLogger();
    status.globalLoggerSession = machine.Session(kGlobalLoggerSessionName, every);
    return status;
}

std::string StatusText(const Status& status) {
    std::string text;
    for (const DriverStatus& driver : status.drivers) {
        text += std::string(driver.driver->displayName) + ": session " +
                std::string(driver.driver->sessionName) +
                (driver.session.running ? " running\n" : " not running\n");
        if (driver.session.running)
            AppendSession(text, driver.session);
    }

    const GlobalLoggerRegistry& registry = status.globalLogger;
    const RegistryValue* start = FindValue(registry.values, "Start");
    const std::optional<std::uint32_t> startValue = start ? DwordOf(*start) : std::nullopt;
    text += "Global Logger: ";
    text += !registry.keyExists              ? "no settings"
            : startValue && *startValue != 0 ? "starts at boot"
                                             : "does not start at boot";
    text += status.globalLoggerSession.running ? ", session running\n" : ", session not running\n";
    for (const RegistryValue& value : registry.values)
        text += "  " + value.name + ": " + ValueText(value) + "\n";
    for (const RegistryKeyState& subkey : registry.subkeys) {
        text += "  provider " + subkey.name;
        if (const core::DriverEntry* driver = DriverOfSubkey(subkey.name))
            text += " (" + std::string(driver->displayName) + ")";
        text += ":";
        const RegistryValue* level = FindValue(subkey.values, "Level");
        const RegistryValue* flags = FindValue(subkey.values, "Flags");
        const std::optional<std::uint32_t> levelValue = level ? DwordOf(*level) : std::nullopt;
        const std::optional<std::uint32_t> flagsValue = flags ? DwordOf(*flags) : std::nullopt;
        text += levelValue ? " level " + LevelText(*levelValue) : " no level";
        text += flagsValue ? ", flags " + Hex(*flagsValue) + "\n" : ", no flags\n";
    }
    if (status.globalLoggerSession.running)
        AppendSession(text, status.globalLoggerSession);
    return core::AnsiToUtf8(text);
}

std::string StatusJson(const Status& status) {
    json drivers = json::array();
    for (const DriverStatus& driver : status.drivers) {
        json entry = {{"driver", DriverName(*driver.driver)},
                      {"displayName", driver.driver->displayName},
                      {"sessionName", driver.driver->sessionName}};
        entry.update(SessionJson(driver.session));
        drivers.push_back(entry);
    }

    const GlobalLoggerRegistry& registry = status.globalLogger;
    json values = json::object();
    for (const RegistryValue& value : registry.values)
        values[core::AnsiToUtf8(value.name)] = ValueJson(value);
    json providers = json::array();
    for (const RegistryKeyState& subkey : registry.subkeys) {
        json entry = {{"key", core::AnsiToUtf8(subkey.name)}};
        if (const core::DriverEntry* driver = DriverOfSubkey(subkey.name))
            entry["driver"] = DriverName(*driver);
        for (const RegistryValue& value : subkey.values)
            entry[core::AnsiToUtf8(value.name)] = ValueJson(value);
        providers.push_back(entry);
    }
    json globalLogger = {
        {"registry", {{"keyExists", registry.keyExists}, {"values", values}, {"providers", providers}}},
        {"session", SessionJson(status.globalLoggerSession)}};
    return json{{"drivers", drivers}, {"globalLogger", globalLogger}}.dump(2) + "\n";
}

} // namespace ctl
