/*
 * Turns the machine's state before and after a command into lines of text, and the command's
 * outcome into one JSON object. Predict copies a Status and edits the copy as the named command
 * would; Differences compares two such states, so a predicted change and a real one are described
 * in the same words. RecordingBackend gathers the message boxes in the form that CommandResult
 * carries to ResultJson. Changes, notes and messages stay in the machine's code page until
 * ResultJson converts them to UTF-8. Registry names are matched without regard to letter case, as
 * the registry does.
 */
#include "tools/brisquel-ctl/Result.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/Ansi.h"
#include "options/ProgramWide.h"
#include "pages/DriverPage.h"
#include "toolkit/MessageIconName.h"
#include "tracing/TraceSession.h"

namespace ctl {
namespace {

using json = nlohmann::ordered_json; // the fields in the order written

// Registry type numbers as Windows defines them. Status.cpp has the same two, and
// RegistryValueText there must recognize what Dword and Text build here.
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegDword = 4;

// The longest result, 0xFFFFFFFF, takes 10 characters and a terminator, so 16 bytes are enough.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The sizes are compared first because std::equal is given no end for b and would read past a
// shorter one. The casts to unsigned char are needed because tolower is undefined for negative
// char values, which code page letters above 0x7F can be.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Lower case by the same rule as SameName, for sorting; names that SameName calls equal fold to
// the same string.
std::string Folded(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first item whose name matches in any letter case, or null. The pointer goes into the vector,
// so it holds only until the vector grows or loses items.
template <typename T>
T* Named(std::vector<T>& items, std::string_view name) {
    const auto it =
        std::find_if(items.begin(), items.end(), [&](const T& item) { return SameName(item.name, name); });
    return it == items.end() ? nullptr : &*it;
}

// Lends the search of the overload above to const vectors. The const_cast is only for that call:
// the search writes nothing, and the result is const again.
template <typename T>
const T* Named(const std::vector<T>& items, std::string_view name) {
    return Named(const_cast<std::vector<T>&>(items), name);
}

// A REG_DWORD holds its number with the lowest byte first: 300 is 0x12C and becomes 2C 01 00 00.
// DwordOf in Status.cpp reads the bytes in this order.
RegistryValue Dword(std::string name, std::uint32_t number) {
    return {std::move(name),
            kRegDword,
            {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
             static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

// A REG_SZ holds its terminating zero as data, so a text of 3 characters gives 4 bytes. Without
// the zero, SameValue would report a difference from a stored value that has it.
RegistryValue Text(std::string name, const std::string& text) {
    RegistryValue value{std::move(name), kRegSz, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    return value;
}

// An existing value is replaced where it stands, spelling of its name included, so the order of
// the list is kept; a new one goes to the end.
void SetValue(std::vector<RegistryValue>& values, RegistryValue value) {
    if (RegistryValue* existing = Named(values, value.name))
        *existing = std::move(value);
    else
        values.push_back(std::move(value));
}

// A name that is not there is no error: nothing is removed.
void DeleteValue(std::vector<RegistryValue>& values, std::string_view name) {
    std::erase_if(values, [&](const RegistryValue& value) { return SameName(value.name, name); });
}

// Compares type and raw bytes but not the name, which the caller has already matched. A REG_DWORD
// 1 and a REG_SZ "1" are therefore different.
bool SameValue(const RegistryValue& a, const RegistryValue& b) {
    return a.type == b.type && a.data == b.data;
}

// The differences of two sets of values, each line beginning with where.
void ValueDifferences(const std::vector<RegistryValue>& before, const std::vector<RegistryValue>& after,
                      const std::string& where, std::vector<std::string>& lines) {
    // New and changed values come first, in the order of after; deletions follow in the order of
    // before. Start going from 0 to 1 gives "set GlobalLogger\Start = 1 (0x1) (was 0 (0x0))" when
    // where is "GlobalLogger\".
    for (const RegistryValue& value : after) {
        const RegistryValue* old = Named(before, value.name);
        if (old == nullptr)
            lines.push_back("set " + where + value.name + " = " + RegistryValueText(value));
        else if (!SameValue(*old, value))
            lines.push_back("set " + where + value.name + " = " + RegistryValueText(value) + " (was " +
                            RegistryValueText(*old) + ")");
    }
    for (const RegistryValue& value : before) {
        if (Named(after, value.name) == nullptr)
            lines.push_back("delete " + where + value.name + " (was " + RegistryValueText(value) + ")");
    }
}

// Adds the lines for one session. Providers are matched by GUID, so a different order of the same
// providers is no difference.
void SessionDifferences(const std::string& name, const SessionState& before, const SessionState& after,
                        std::vector<std::string>& lines) {
    // A start or stop is told in one line and ends the comparison: against a session that did not
    // run, each property and provider would otherwise count as a further change.
    if (before.running != after.running) {
        lines.push_back(after.running
                            ? "start session " + name +
                                  (after.logFileName.empty() ? "" : ", writing " + after.logFileName)
                            : "stop session " + name);
        return;
    }
    // Here both states agree on running, so this is the case of a session stopped before and
    // after, with nothing to compare.
    if (!after.running)
        return;
    // One line stands for any of these four properties, without naming which changed or its
    // values.
    if (before.logFileName != after.logFileName || before.logFileMode != after.logFileMode ||
        before.maximumFileSize != after.maximumFileSize || before.flushTimer != after.flushTimer)
        lines.push_back("session " + name + ": other properties");
    for (const ProviderState& provider : after.providers) {
        const auto old = std::find_if(before.providers.begin(), before.providers.end(),
                                      [&](const ProviderState& p) { return p.guid == provider.guid; });
        const std::string guid = core::GuidToString(provider.guid);
        // A provider that is new and one whose level or flags changed both read "enable provider";
        // the second also tells the old settings.
        if (old == before.providers.end())
            lines.push_back("enable provider " + guid + " in session " + name + ": level " +
                            std::to_string(provider.level) + ", flags " + Hex(provider.flags));
        else if (old->level != provider.level || old->flags != provider.flags)
            lines.push_back("enable provider " + guid + " in session " + name + ": level " +
                            std::to_string(provider.level) + ", flags " + Hex(provider.flags) +
                            " (was level " + std::to_string(old->level) + ", flags " + Hex(old->flags) + ")");
    }
    // The loop above sees only providers still present, so those that went away need this pass
    // over before.
    for (const ProviderState& provider : before.providers) {
        if (std::none_of(after.providers.begin(), after.providers.end(),
                         [&](const ProviderState& p) { return p.guid == provider.guid; }))
            lines.push_back("disable provider " + core::GuidToString(provider.guid) + " in session " + name);
    }
}

// Finds the session by its name and not by the address of the entry. The pointer goes into
// status.drivers, so changes made through it are changes to status; null when no driver has that
// session.
SessionState* SessionOf(Status& status, const core::DriverEntry& driver) {
    for (DriverStatus& each : status.drivers) {
        if (each.driver->sessionName == driver.sessionName)
            return &each.session;
    }
    return nullptr;
}

// One entry per GUID: enabling a provider again overwrites its level and flags instead of adding a
// second entry.
void SetProvider(SessionState& session, const core::Guid& guid, std::uint32_t level, std::uint32_t flags) {
    for (ProviderState& provider : session.providers) {
        if (provider.guid == guid) {
            provider.level = level;
            provider.flags = flags;
            return;
        }
    }
    session.providers.push_back({guid, level, flags});
}

// Makes the provider's subkey when it is missing and sets its two values; other values already in
// it stay.
void SetSubkey(GlobalLoggerRegistry& registry, const std::string& name, std::uint32_t flags,
               std::uint32_t level) {
    RegistryKeyState* subkey = Named(registry.subkeys, name);
    if (subkey == nullptr) {
        // nullopt leaves open whether the provider is registered, which a prediction cannot tell.
        // The pointer is taken after push_back, since growing the vector may move its elements.
        registry.subkeys.push_back({name, {}, std::nullopt});
        subkey = &registry.subkeys.back();
    }
    SetValue(subkey->values, Dword("Flags", flags));
    SetValue(subkey->values, Dword("Level", level));
}

// Only 1 takes the singular: "0 buffers", "1 buffer", "2 buffers".
std::string Plural(std::uint64_t number, const char* one, const char* many) {
    return std::to_string(number) + " " + (number == 1 ? one : many);
}

} // namespace

int RecordingBackend::ShowMessageBox(const tk::CWnd* owner, const std::string& text,
                                     const std::string& caption, tk::MessageIcon icon) {
    // Recorded before the box is shown, so the list has the boxes in the order of the calls. The
    // answer returned is the one the console backend gives.
    messages_.push_back({caption, icon, text});
    return ConsoleBackend::ShowMessageBox(owner, text, caption, icon);
}

// Message texts, changes and notes are converted one by one because the JSON library's dump throws
// on strings that are not valid UTF-8.
std::string ResultJson(const CommandResult& result) {
    json messages = json::array();
    for (const ShownMessage& message : result.messages)
        messages.push_back(json{{"caption", core::AnsiToUtf8(message.caption)},
                                {"icon", tk::MessageIconName(message.icon)},
                                {"text", core::AnsiToUtf8(message.text)}});
    json changes = json::array();
    for (const std::string& change : result.changes)
        changes.push_back(core::AnsiToUtf8(change));
    json notes = json::array();
    for (const std::string& note : result.notes)
        notes.push_back(core::AnsiToUtf8(note));
    // An empty command and an absent driver are written as null, so scripts find both fields in
    // each result. "ok" is derived from the exit status and cannot disagree with it.
    json object = {{"command", result.command.empty() ? json() : json(result.command)},
                   {"driver", result.driver ? json(*result.driver) : json()},
                   {"check", result.check},
                   {"changed", result.changed},
                   {"ok", result.exitStatus == 0},
                   {"exitStatus", result.exitStatus},
                   {"changes", changes},
                   {"messages", messages},
                   {"notes", notes}};
    // Three cases: no field when archive has no value, null when it is an empty string, and
    // otherwise the path.
    if (result.archive)
        object["archive"] = result.archive->empty() ? json() : json(core::AnsiToUtf8(*result.archive));
    return object.dump(2) + "\n";
}

std::vector<std::string> Differences(const Status& before, const Status& after) {
    std::vector<std::string> lines;
    // Drivers are paired by position. This fits because GatherStatus lists them in the order of
    // core::Drivers() and Predict starts from a copy; lists in different orders would compare
    // unrelated sessions.
    for (std::size_t i = 0; i < before.drivers.size() && i < after.drivers.size(); ++i)
        SessionDifferences(std::string(before.drivers[i].driver->sessionName), before.drivers[i].session,
                           after.drivers[i].session, lines);
    SessionDifferences(std::string(kGlobalLoggerSessionName), before.globalLoggerSession,
                       after.globalLoggerSession, lines);

    const GlobalLoggerRegistry& old = before.globalLogger;
    const GlobalLoggerRegistry& now = after.globalLogger;
    const std::string key = "GlobalLogger";
    // The line about the key itself comes before those of its values, so a created key is named
    // before what is set in it.
    if (old.keyExists != now.keyExists)
        lines.push_back((now.keyExists ? "create key " : "delete key ") + key);
    ValueDifferences(old.values, now.values, key + "\\", lines);
    // subkeys in the registry's order, whichever order they were found or foretold in
    std::vector<RegistryKeyState> subkeys = now.subkeys;
    // Sorts a copy, by folded names, so that "{AB...}" and "{ab...}" take the same place. Predict
    // appends new subkeys at the end, and the sort gives them the place they would have when read
    // from the registry.
    std::sort(subkeys.begin(), subkeys.end(), [](const RegistryKeyState& a, const RegistryKeyState& b) {
        return Folded(a.name) < Folded(b.name);
    });
    for (const RegistryKeyState& subkey : subkeys) {
        const RegistryKeyState* was = Named(old.subkeys, subkey.name);
        if (was == nullptr)
            lines.push_back("create key " + key + "\\" + subkey.name);
        // A new subkey is compared with an empty list, so each of its values is reported as set.
        ValueDifferences(was ? was->values : std::vector<RegistryValue>{}, subkey.values,
                         key + "\\" + subkey.name + "\\", lines);
    }
    // A subkey that is gone gets one line only; its values are not listed, as they go with the
    // key.
    for (const RegistryKeyState& subkey : old.subkeys) {
        if (Named(now.subkeys, subkey.name) == nullptr)
            lines.push_back("delete key " + key + "\\" + subkey.name);
    }
    return lines;
}

Status Predict(const Status& before, const std::string& command, const pages::CDriverPage& page,
               std::string* refusal) {
    // All edits go to this copy; before stays as it was, for Differences to compare with. An
    // unknown command matches no branch and returns the copy unchanged.
    Status after = before;
    const core::DriverEntry& driver = page.Driver();
    SessionState* session = SessionOf(after, driver);
    // Without a session for the page's driver nothing is predicted, and *refusal is not written.
    // This also holds for the two Global Logger commands.
    if (session == nullptr)
        return after;
    if (command == "start") {
        // A refusal returns the state unedited, so Differences finds no change. refusal must not
        // be null: it is written through without a test.
        if (session->running) {
            *refusal = "its session already runs";
            return after;
        }
        const tracing::TraceSettings settings =
            tracing::CTraceSession::ParseTraceOptions(page.TraceOptionsRecord());
        *session = SessionState{};
        // The fresh SessionState drops what was held before, and this branch adds no providers: a
        // started session has none until "apply" enables them.
        session->running = true;
        session->logFileName = settings.logFileName;
        session->logFileMode = settings.logFileMode;
        session->maximumFileSize = settings.maxFileSize;
        session->flushTimer = settings.flushTimer;
    } else if (command == "apply") {
        if (!session->running) {
            *refusal = "its session does not run";
            return after;
        }
        // Only the level is taken from the trace options here; the file, mode and sizes of a
        // running session stay as they are.
        const std::uint32_t level =
            tracing::CTraceSession::ParseTraceOptions(page.TraceOptionsRecord()).level;
        // One word of flags for each provider. The second is used only for a driver with two
        // providers; the level is the same for both.
        const auto [first, second] = page.FlagWords();
        SetProvider(*session, driver.firstProviderGuid, level, first);
        if (!driver.singleProvider)
            SetProvider(*session, driver.secondProviderGuid, level, second);
    } else if (command == "stop") {
        if (!session->running) {
            *refusal = "its session does not run";
            return after;
        }
        *session = SessionState{};
    } else if (command == "gl enable") {
        // The settings come from the program-wide Global Logger options, while the flags are the
        // page's. The Global Logger session is left alone, since the settings written here act at
        // the next boot.
        const tracing::TraceSettings settings =
            tracing::CTraceSession::ParseGlobalLoggerOptions(options::GlobalLoggerOptions());
        const auto [first, second] = page.FlagWords();
        GlobalLoggerRegistry& registry = after.globalLogger;
        registry.keyExists = true;
        SetValue(registry.values, Dword("Start", 1));
        // A zero timer, an empty file name and zero kernel flags are not written, and a value
        // already in the key then stays: with FlushTimer 5 in the key and 0 in the settings, the
        // prediction keeps 5.
        if (settings.flushTimer != 0)
            SetValue(registry.values, Dword("FlushTimer", settings.flushTimer));
        if (!settings.logFileName.empty())
            SetValue(registry.values, Text("FileName", settings.logFileName));
        if (settings.kernelFlags != 0)
            SetValue(registry.values, Dword("EnableKernelFlags", settings.kernelFlags));
        SetSubkey(registry, tracing::CTraceSession::GuidRegistryText(driver.firstProviderGuid), first,
                  settings.level);
        if (!driver.singleProvider)
            SetSubkey(registry, tracing::CTraceSession::GuidRegistryText(driver.secondProviderGuid), second,
                      settings.level);
    } else if (command == "gl disable") {
        // Disabling keeps the key, or makes it when missing, because Start is written as 0 and not
        // deleted.
        GlobalLoggerRegistry& registry = after.globalLogger;
        registry.keyExists = true;
        SetValue(registry.values, Dword("Start", 0));
        for (const char* name : {"FlushTimer", "FileName", "EnableKernelFlags"})
            DeleteValue(registry.values, name);
        // The subkeys of all drivers go, not only those of the page's driver. Subkeys that name no
        // driver's provider stay.
        for (const core::DriverEntry& each : core::Drivers()) {
            for (const core::Guid& guid : {each.firstProviderGuid, each.secondProviderGuid}) {
                const std::string name = tracing::CTraceSession::GuidRegistryText(guid);
                std::erase_if(registry.subkeys,
                              [&](const RegistryKeyState& subkey) { return SameName(subkey.name, name); });
                // With a single provider the second GUID is not looked at, so a subkey of that
                // name is not removed on this driver's account.
                if (each.singleProvider)
                    break;
            }
        }
        after.globalLoggerSession = SessionState{};
    }
    return after;
}

std::vector<std::string> LeftOverAdvice(const std::string& toolName, const DriverStatus& driver) {
    const SessionState& session = driver.session;
    const SessionStatistics& statistics = session.statistics;
    // Builds the middle of the first line piece by piece, for example "it writes C:\Logs\a.etl
    // (now file C:\Logs\a2.etl), 4096 bytes so far".
    std::string where =
        session.logFileName.empty() ? "it writes no log file" : "it writes " + session.logFileName;
    // A number other than 0 marks a file of a series; then the file being written differs from the
    // configured name and is worth telling.
    if (session.logFile && session.logFile->number != 0)
        where += " (now file " + session.logFile->current + ")";
    // size has no value when the file is missing, and nothing is said of it then.
    if (session.logFile && session.logFile->size)
        where += ", " + Plural(*session.logFile->size, "byte", "bytes") + " so far";
    std::vector<std::string> lines;
    // The two counts of lost buffers are added in 64 bits, so that large counts do not wrap around
    // to a small sum.
    lines.push_back("the session " + std::string(driver.driver->sessionName) + " is left running: " + where +
                    "; " + Plural(statistics.buffersWritten, "buffer", "buffers") + " written, " +
                    Plural(statistics.eventsLost, "event", "events") + " and " +
                    Plural(std::uint64_t{statistics.logBuffersLost} + statistics.realTimeBuffersLost,
                           "buffer", "buffers") +
                    " lost");
    // DriverName gives the lower-case name that DriverOfName finds again, so the command can be
    // typed as shown.
    lines.push_back("to stop it: " + toolName + " stop " + DriverName(*driver.driver) +
                    "; then start it again");
    return lines;
}

} // namespace ctl
