/*
 * Reads the state of the tracing sessions and the Global Logger and writes it out as text or JSON.
 * GatherStatus puts the questions to a MachineAccess and stores the answers in a Status;
 * StatusText and StatusJson work from that alone and ask the machine nothing more. Strings inside
 * a Status are in the machine's code page: the text is converted to UTF-8 as a whole at its end,
 * the JSON string by string. The pieces that describe a registry value, a session's health and a
 * driver's name also serve the results of other commands.
 */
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

// Type numbers as Windows defines them; Result.cpp builds its predicted values with the same two.
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegDword = 4;

// The log file mode bits a session of this program can have, with the names the text shows.
struct ModeBit {
    std::uint32_t bit;
    const char* name;
};
// The order here is the order of the names in the text. A bit without an entry still shows in the
// hexadecimal number that ModeText puts first.
constexpr ModeBit kModeBits[] = {
    {0x1, "sequential"},  {0x2, "circular"},           {0x8, "new file"},
    {0x100, "real-time"}, {0x4000, "global sequence"}, {0x80000, "kernel debugger"},
};

// 0xFFFFFFFF needs 11 bytes with its terminator, so the 16 here cannot cut a number short.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// 0x102 has the bits 0x2 and 0x100 and gives "0x102 (circular, real-time)"; a mode with no named
// bit gives only the number, without brackets.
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
    // The level is an index into the table of names, so one beyond its end must not be looked up
    // and is shown as a bare number.
    if (level < std::size(core::kLevelNames))
        text += " (" + std::string(core::kLevelNames[level]) + ")";
    return text;
}

// Gives a number only for a REG_DWORD of exactly 4 bytes, so callers need not test type or size
// themselves.
std::optional<std::uint32_t> DwordOf(const RegistryValue& value) {
    if (value.type != kRegDword || value.data.size() != 4)
        return std::nullopt;
    // The lowest byte is first: 2C 01 00 00 gives 0x12C, or 300. Each byte is widened to an
    // unsigned 32-bit number before the shift; as a plain int, a last byte of 0x80 or more would
    // be shifted into the sign.
    return std::uint32_t{value.data[0]} | std::uint32_t{value.data[1]} << 8 |
           std::uint32_t{value.data[2]} << 16 | std::uint32_t{value.data[3]} << 24;
}

std::string TextOf(const RegistryValue& value) {
    std::string text(value.data.begin(), value.data.end());
    // Cuts at the first zero byte, which drops the terminator and anything after it. Without a
    // zero, find returns npos and substr keeps the whole text.
    return text.substr(0, text.find('\0'));
}

std::string TypeName(std::uint32_t type) {
    switch (type) {
    case kRegSz:
        return "REG_SZ";
    case kRegDword:
        return "REG_DWORD";
    default:
        // Types without a name here show their number, such as "type 3".
        return "type " + std::to_string(type);
    }
}

// A value as the text shows it: a number in decimal and hexadecimal, a text as it is.
std::string ValueText(const RegistryValue& value) {
    // A REG_DWORD of the wrong size gives no number here and falls through to the last line, which
    // shows for example "REG_DWORD, 2 bytes".
    if (const std::optional<std::uint32_t> number = DwordOf(value))
        return std::to_string(*number) + " (" + Hex(*number) + ")";
    if (value.type == kRegSz)
        return TextOf(value);
    return TypeName(value.type) + ", " + std::to_string(value.data.size()) + " bytes";
}

// Follows the same three cases as ValueText. A number or text is in "data"; for anything else only
// the size is told, so a reader must expect "data" to be absent.
json ValueJson(const RegistryValue& value) {
    if (const std::optional<std::uint32_t> number = DwordOf(value))
        return {{"type", "REG_DWORD"}, {"data", *number}};
    if (value.type == kRegSz)
        return {{"type", "REG_SZ"}, {"data", core::AnsiToUtf8(TextOf(value))}};
    return {{"type", TypeName(value.type)}, {"size", value.data.size()}};
}

// Returns the first value whose name matches in any letter case, or null, as a pointer into
// values. The size test keeps std::equal within value.name, for which it has no end.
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
    // A subkey whose name is not a GUID belongs to no driver and is shown by its name alone.
    if (!guid)
        return nullptr;
    for (const core::DriverEntry& driver : core::Drivers()) {
        if (driver.firstProviderGuid == *guid || driver.secondProviderGuid == *guid)
            return &driver;
    }
    return nullptr;
}

// One GUID or two: the second is left out for a driver with a single provider, so the session
// query does not ask for it.
std::vector<core::Guid> ProvidersOf(const core::DriverEntry& driver) {
    std::vector<core::Guid> guids{driver.firstProviderGuid};
    if (!driver.singleProvider)
        guids.push_back(driver.secondProviderGuid);
    return guids;
}

// Only 1 takes the singular form; 0 takes the plural, as in "0 events".
std::string Count(std::uint64_t number, const char* one, const char* many) {
    return std::to_string(number) + " " + (number == 1 ? one : many);
}

json StatisticsJson(const SessionStatistics& statistics) {
    return {{"bufferSize", statistics.bufferSize},
            {"buffersInUse", statistics.BuffersInUse()},
            {"freeBuffers", statistics.freeBuffers},
            {"numberOfBuffers", statistics.numberOfBuffers},
            {"eventsLost", statistics.eventsLost},
            {"buffersWritten", statistics.buffersWritten},
            {"logBuffersLost", statistics.logBuffersLost},
            {"realTimeBuffersLost", statistics.realTimeBuffersLost}};
}

// Null stands for no information about the file at all, while a null "size" inside the object
// stands for a missing file.
json LogFileJson(const std::optional<LogFileState>& file) {
    if (!file)
        return json();
    json result = {{"current", core::AnsiToUtf8(file->current)},
                   {"size", file->size ? json(*file->size) : json()}};
    // Number 0 means the file is not part of a series, and then "number" and "files" are left out.
    if (file->number != 0) {
        result["number"] = file->number;
        result["files"] = file->count;
    }
    return result;
}

// Meant for a running session: both callers test that first. The text is still in the machine's
// code page, and StatusText converts it.
void AppendSession(std::string& text, const SessionState& session) {
    text += "  log file: " + (session.logFileName.empty() ? std::string("none") : session.logFileName) + "\n";
    text += "  mode: " + ModeText(session.logFileMode) + ", maximum file size " +
            std::to_string(session.maximumFileSize) + " MB, flush timer " +
            std::to_string(session.flushTimer) + " s\n";
    // Says outright that the providers cannot be told; an empty list alone would read as if none
    // were enabled.
    if (!session.providersKnown)
        text += "  providers: not known on this version of Windows\n";
    for (const ProviderState& provider : session.providers)
        text += "  provider " + core::GuidToString(provider.guid) + ": level " + LevelText(provider.level) +
                ", flags " + Hex(provider.flags) + "\n";
    text += SessionHealthText(session);
}

json SessionJson(const SessionState& session) {
    json result = {{"running", session.running}};
    // A stopped session has just the field "running", so readers must test it before they use the
    // others.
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
    // Null means the system cannot tell the providers; an empty array means that it can and there
    // are none.
    result["providers"] = session.providersKnown ? providers : json();
    result["statistics"] = StatisticsJson(session.statistics);
    result["anythingLost"] = session.statistics.AnythingLost();
    result["logFile"] = LogFileJson(session.logFile);
    return result;
}

// 1601-01-01 to 1970-01-01 in FILETIME steps.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
// A FILETIME step is 100 nanoseconds. The epoch above divided by this is 11644473600 seconds, or
// 134774 whole days.
constexpr std::uint64_t kStepsPerSecond = 10000000ull;

// Days since 1970-01-01 as a civil date (the proleptic Gregorian calendar).
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
    // Moves day 0 to 1 March of the year 0, so that a leap day falls at the end of a counted year.
    // For 1970-01-01, days is 0 and becomes 719468, which is day 135080 of era 4.
    days += 719468;
    // The calendar repeats after 400 years, or 146097 days. Integer division rounds toward zero,
    // so negative days are lowered first to round down: -1 gives era -1 and not 0, which keeps
    // dayOfEra from being negative.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365: one in 1460 days, except at the centuries,
    // and the last day of the era. Day 135080 gives (135080 - 92 + 3 - 0) / 365 = 369.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    // Counted from 1 March: 135080 less the 134774 days of 369 years leaves 306.
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months counted from March as 0; five of them in a row from March take 153 days. Day 306
    // gives 10, which is January, with day 1 of the month. January and February belong to the next
    // calendar year, hence the 1 added below: 369 + 1600 + 1 = 1970.
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    *month = shifted < 10 ? shifted + 3 : shifted - 9;
    *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

// The Global Logger starts at the next boot: its Start value is the REG_DWORD 1.
bool Armed(const GlobalLoggerRegistry& registry) {
    const RegistryValue* start = FindValue(registry.values, "Start");
    // Compares type and bytes exactly, so a Start that is missing, has the number 0 or is the text
    // "1" is not armed.
    return start != nullptr && start->type == kRegDword &&
           start->data == std::vector<std::uint8_t>{1, 0, 0, 0};
}

json FileTimeJson(const std::optional<std::uint64_t>& fileTime) {
    // A time of 0 is treated like an absent one and becomes null; it would otherwise show as a
    // date in 1601.
    return fileTime && *fileTime != 0 ? json(FileTimeText(*fileTime)) : json();
}

// Whether the subkey's provider is registered: true, false or null where the system cannot tell.
json RegisteredJson(const RegistryKeyState& subkey) {
    return subkey.providerRegistered ? json(*subkey.providerRegistered) : json();
}

} // namespace

std::string FileTimeText(std::uint64_t fileTime) {
    // Both times are brought to whole seconds, which drops the fraction, and made signed before
    // the subtraction, because times before 1970 give a negative result.
    const std::int64_t seconds = (static_cast<std::int64_t>(fileTime / kStepsPerSecond)) -
                                 static_cast<std::int64_t>(kUnixEpoch / kStepsPerSecond);
    // Rounds down for times before 1970 too. One second before it, seconds is -1 and days becomes
    // -1, which leaves 86399 in the day: 1969-12-31 23:59:59. Plain division would give day 0 and
    // a negative time of day.
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const std::int64_t inDay = seconds - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, &year, &month, &day);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld UTC",
                  static_cast<long long>(year), month, day, static_cast<long long>(inDay / 3600),
                  static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60));
    return text;
}

// Opens the form used by `status` to the other files, so that the change lines of Result.cpp show
// values in the same way.
std::string RegistryValueText(const RegistryValue& value) {
    return ValueText(value);
}

// Describes buffers, losses and the log file of one session, each line indented by two spaces for
// the place below the session's heading. The result is in the machine's code page.
std::string SessionHealthText(const SessionState& session) {
    const SessionStatistics& statistics = session.statistics;
    std::string text = "  buffers: " + std::to_string(statistics.BuffersInUse()) + " in use, " +
                       std::to_string(statistics.freeBuffers) + " free, " +
                       std::to_string(statistics.bufferSize) + " KB each; " +
                       Count(statistics.buffersWritten, "buffer", "buffers") + " written\n";
    text += "  lost: " + Count(statistics.eventsLost, "event", "events") + ", " +
            Count(statistics.logBuffersLost, "log buffer", "log buffers") + ", " +
            Count(statistics.realTimeBuffersLost, "real-time buffer", "real-time buffers") + "\n";
    if (session.logFile) {
        const LogFileState& file = *session.logFile;
        // size without a value means the file is not there, which is told in place of a number.
        text +=
            "  log file size: " + (file.size ? Count(*file.size, "byte", "bytes") : "the file is missing");
        // The current name is added only for a file of a series, where it is not simply the
        // configured log file name.
        if (file.number != 0)
            text += ", file " + std::to_string(file.number) + " of the series (" +
                    Count(file.count, "file", "files") + " there): " + file.current;
        text += "\n";
    }
    // The warning repeats the losses in one sentence. Log and real-time buffers are added as
    // 64-bit numbers, so the sum cannot wrap.
    if (statistics.AnythingLost())
        text += "  warning: this session has lost " + Count(statistics.eventsLost, "event", "events") +
                " and " +
                Count(std::uint64_t{statistics.logBuffersLost} + statistics.realTimeBuffersLost, "buffer",
                      "buffers") +
                "; the trace is not complete\n";
    return text;
}

// The name by which commands and JSON call a driver: its page set keyword in lower case.
std::string DriverName(const core::DriverEntry& driver) {
    std::string name(driver.pageSetKeyword);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Lowers the given name in the same way as DriverName, so letter case does not matter. The whole
// name must match, not just its beginning; null when no driver has it.
const core::DriverEntry* DriverOfName(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const core::DriverEntry& driver : core::Drivers()) {
        if (DriverName(driver) == name)
            return &driver;
    }
    return nullptr;
}

Status GatherStatus(MachineAccess& machine) {
    Status status;
    // Gathers the providers of all drivers while the loop runs, because the Global Logger session
    // can carry any of them and is asked for afterwards with the full list.
    std::vector<core::Guid> every;
    for (const core::DriverEntry& driver : core::Drivers()) {
        const std::vector<core::Guid> guids = ProvidersOf(driver);
        every.insert(every.end(), guids.begin(), guids.end());
        // Keeps a pointer to the driver's entry, not a copy, so the table behind core::Drivers()
        // must outlive the Status. The order of the table becomes the order of status.drivers, on
        // which Differences relies.
        status.drivers.push_back({&driver, machine.Session(driver.sessionName, guids)});
    }
    status.globalLogger = machine.GlobalLogger();
    status.globalLoggerSession = machine.Session(kGlobalLoggerSessionName, every);
    status.lastBoot = machine.LastBootOfSystem();
    return status;
}

namespace {

std::string LastBootText(const LastBoot& boot) {
    // An absent time and a time of 0 both read "not known".
    std::string text = boot.time && *boot.time != 0 ? FileTimeText(*boot.time) : "not known";
    // Three cases: ran, did not run, or nothing said when the system cannot tell.
    if (boot.globalLoggerRan)
        text += *boot.globalLoggerRan ? ", the Global Logger session ran"
                                      : ", the Global Logger session did not run";
    // Only a status other than 0 is shown, since 0 tells no failure.
    if (boot.globalLoggerStatus != 0)
        text += " (status " + std::to_string(boot.globalLoggerStatus) + ")";
    return text;
}

} // namespace

std::string StatusText(const Status& status) {
    std::string text;
    for (const DriverStatus& driver : status.drivers) {
        text += std::string(driver.driver->displayName) + ": session " +
                std::string(driver.driver->sessionName) +
                (driver.session.running ? " running\n" : " not running\n");
        // A stopped session has its heading only; its other fields hold nothing worth showing.
        if (driver.session.running)
            AppendSession(text, driver.session);
    }

    const GlobalLoggerRegistry& registry = status.globalLogger;
    const RegistryValue* start = FindValue(registry.values, "Start");
    // No value when Start is absent or is not a REG_DWORD of 4 bytes; both then read "does not
    // start at boot".
    const std::optional<std::uint32_t> startValue = start ? DwordOf(*start) : std::nullopt;
    text += "Global Logger: ";
    // The missing key is tested first, so "no settings" is not mixed up with a key that has Start
    // 0.
    text += !registry.keyExists              ? "no settings"
            : startValue && *startValue != 0 ? "starts at boot"
                                             : "does not start at boot";
    text += status.globalLoggerSession.running ? ", session running\n" : ", session not running\n";
    for (const RegistryValue& value : registry.values)
        text += "  " + value.name + ": " + ValueText(value) + "\n";
    for (const RegistryKeyState& subkey : registry.subkeys) {
        text += "  provider " + subkey.name;
        // A subkey of a foreign provider is still listed, by its name without a driver.
        if (const core::DriverEntry* driver = DriverOfSubkey(subkey.name))
            text += " (" + std::string(driver->displayName) + ")";
        text += ":";
        const RegistryValue* level = FindValue(subkey.values, "Level");
        const RegistryValue* flags = FindValue(subkey.values, "Flags");
        // A level or flags value of the wrong type or size is shown as if it were absent, "no
        // level" or "no flags", rather than as a misread number.
        const std::optional<std::uint32_t> levelValue = level ? DwordOf(*level) : std::nullopt;
        const std::optional<std::uint32_t> flagsValue = flags ? DwordOf(*flags) : std::nullopt;
        text += levelValue ? " level " + LevelText(*levelValue) : " no level";
        text += flagsValue ? ", flags " + Hex(*flagsValue) + "\n" : ", no flags\n";
        // Without a value the system cannot tell whether the provider is registered, and no line
        // is printed.
        if (subkey.providerRegistered)
            text += *subkey.providerRegistered
                        ? "    its driver is loaded: the provider gets these settings when the session runs\n"
                        : "    its driver is not loaded: the provider has not got these settings\n";
    }
    if (Armed(registry)) {
        text += "  armed: Start is 1";
        // The registry keeps one write time for the key and none for each value, so a later write
        // to another value of the key moves this time as well.
        if (registry.lastWriteTime && *registry.lastWriteTime != 0)
            text += " since " + FileTimeText(*registry.lastWriteTime) + " (the key's last write)";
        text += "\n";
    } else if (registry.keyExists)
        text += "  not armed: Start is not 1\n";
    // With neither a key nor a boot time the line would have nothing to say and is left out.
    if (registry.keyExists || status.lastBoot.time)
        text += "  last boot: " + LastBootText(status.lastBoot) + "\n";
    if (status.globalLoggerSession.running)
        AppendSession(text, status.globalLoggerSession);
    // Converted once, after all parts are joined. The helpers must therefore return unconverted
    // text; a part already in UTF-8 would be converted twice.
    return core::AnsiToUtf8(text);
}

// This json type sorts the fields of an object by name, unlike the ordered one in Result.cpp, so
// the order in which they are added here does not show in the output.
std::string StatusJson(const Status& status) {
    json drivers = json::array();
    for (const DriverStatus& driver : status.drivers) {
        json entry = {{"driver", DriverName(*driver.driver)},
                      {"displayName", driver.driver->displayName},
                      {"sessionName", driver.driver->sessionName}};
        // Merges the session's fields into the driver's own object, so "running" stands beside
        // "driver" and not in a nested object.
        entry.update(SessionJson(driver.session));
        drivers.push_back(entry);
    }

    const GlobalLoggerRegistry& registry = status.globalLogger;
    // Starts as an empty object, so that a key without values gives {} and not null.
    json values = json::object();
    for (const RegistryValue& value : registry.values)
        values[core::AnsiToUtf8(value.name)] = ValueJson(value);
    json providers = json::array();
    for (const RegistryKeyState& subkey : registry.subkeys) {
        json entry = {{"key", core::AnsiToUtf8(subkey.name)}};
        if (const core::DriverEntry* driver = DriverOfSubkey(subkey.name))
            entry["driver"] = DriverName(*driver);
        // The values stand directly in the provider's object, each under its own name, next to
        // "key" and "driver".
        for (const RegistryValue& value : subkey.values)
            entry[core::AnsiToUtf8(value.name)] = ValueJson(value);
        entry["providerRegistered"] = RegisteredJson(subkey);
        providers.push_back(entry);
    }
    const LastBoot& boot = status.lastBoot;
    // "registry" holds what is configured, "lastBoot" what came of it at the last start, and
    // "session" what runs now; the three can differ, for instance when the settings were written
    // after the boot.
    json globalLogger = {{"registry",
                          {{"keyExists", registry.keyExists},
                           {"lastWriteTime", FileTimeJson(registry.lastWriteTime)},
                           {"values", values},
                           {"providers", providers}}},
                         {"armed", Armed(registry)},
                         {"lastBoot",
                          {{"time", FileTimeJson(boot.time)},
                           {"globalLoggerRan", boot.globalLoggerRan ? json(*boot.globalLoggerRan) : json()},
                           {"status", boot.globalLoggerStatus}}},
                         {"session", SessionJson(status.globalLoggerSession)}};
    // The fields of every command's result: status reads and changes nothing.
    return json{{"drivers", drivers},
                {"globalLogger", globalLogger},
                {"command", "status"},
                {"changed", false},
                {"ok", true},
                {"exitStatus", 0},
                {"messages", json::array()}}
               .dump(2) +
           "\n";
}

} // namespace ctl
