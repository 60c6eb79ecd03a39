/*
 * Turns the machine's settings, registry, sessions and files, all passed in by the caller, into
 * one JSON object and returns it as indented text. ShowJsonText walks the keys and sessions and
 * leaves single values to ValueToJson and sessions to SessionToJson. It reads no database or file
 * itself. Registry text and file names go through AnsiToUtf8 on the way, because the JSON library
 * throws on invalid UTF-8 when it prints.
 */
#include "machine/ShowJson.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/Ansi.h"

namespace machine {

using nlohmann::json;

namespace {

// A type without a name here shows its number: 8 gives "REG_8".
std::string TypeName(std::uint32_t type) {
    switch (type) {
    case 0:
        return "REG_NONE";
    case 1:
        return "REG_SZ";
    case 2:
        return "REG_EXPAND_SZ";
    case 3:
        return "REG_BINARY";
    case 4:
        return "REG_DWORD";
    case 5:
        return "REG_DWORD_BIG_ENDIAN";
    case 6:
        return "REG_LINK";
    case 7:
        return "REG_MULTI_SZ";
    case 11:
        return "REG_QWORD";
    default:
        return "REG_" + std::to_string(type);
    }
}

// The JSON type of "data" depends on the value: text for strings, a number for a DWORD of exactly
// four bytes, and hex digits for the rest, which includes a DWORD of another length.
json ValueToJson(const RegValue& value) {
    const auto& bytes = value.data;
    json data;
    if ((value.type == kRegSz || value.type == 2)) {
        std::string text(bytes.begin(), bytes.end());
        // Text ends at its first zero, so the terminator and whatever follows it are not shown.
        const std::size_t zero = text.find('\0');
        if (zero != std::string::npos)
            text.resize(zero);
        data = core::AnsiToUtf8(text);
    } else if (value.type == kRegDword && bytes.size() == 4) {
        // The lowest byte comes first: 01 02 00 00 gives 1 + 2 * 256 = 513. The top byte is made
        // unsigned before its shift, since 0x80 or more moved up by 24 bits would not fit a signed
        // int.
        data = static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                          (static_cast<std::uint32_t>(bytes[3]) << 24));
    } else {
        std::string hex;
        // Room for two hex digits and the terminating zero that snprintf adds.
        char digits[3];
        for (const auto b : bytes) {
            std::snprintf(digits, sizeof digits, "%02x", b);
            hex += digits;
        }
        data = hex;
    }
    // The library makes an object, not an array, of a list whose elements are all pairs beginning
    // with a string.
    return {{"type", TypeName(value.type)}, {"data", std::move(data)}};
}

// "bufferSize" is the size asked for, and the "adjusted" members are the numbers the session runs
// with. The log file's size is not part of SessionInfo, so the caller hands it in.
json SessionToJson(const SessionInfo& session, std::uint64_t logFileSize) {
    const SessionStatistics& statistics = session.statistics;
    json providers = json::array();
    for (const auto& provider : session.providers) {
        providers.push_back({{"guid", core::GuidToString(provider.guid)},
                             {"level", provider.level},
                             {"flags", provider.flags}});
    }
    return {{"name", AnsiToUtf8(session.name)},
            {"logFileName", AnsiToUtf8(session.logFileName)},
            {"logFileMode", session.logFileMode},
            {"maximumFileSize", session.maximumFileSize},
            {"flushTimer", session.flushTimer},
            {"bufferSize", session.bufferSize},
            {"enableFlags", session.enableFlags},
            {"providers", std::move(providers)},
            {"adjustedBufferSize", statistics.bufferSize},
            {"adjustedMinimumBuffers", statistics.minimumBuffers},
            {"adjustedMaximumBuffers", statistics.maximumBuffers},
            {"numberOfBuffers", statistics.numberOfBuffers},
            {"freeBuffers", statistics.freeBuffers},
            {"eventsLost", statistics.eventsLost},
            {"buffersWritten", statistics.buffersWritten},
            {"logBuffersLost", statistics.logBuffersLost},
            {"realTimeBuffersLost", statistics.realTimeBuffersLost},
            {"logFileSize", logFileSize}};
}

} // namespace

// The keys must come sorted by folded path, because the test for subkeys is a binary search over
// them.
std::string ShowJsonText(const MachineOptions& options, const std::vector<std::string>& loaded,
                         const std::vector<RegKey>& keys, const std::vector<SessionInfo>& sessions,
                         const std::vector<std::uint64_t>& logFileSizes,
                         const std::vector<std::string>& files) {
    // Folded once up front, with the same index as keys, so that each search can compare without
    // folding again.
    std::vector<std::string> folded;
    folded.reserve(keys.size());
    for (const auto& key : keys)
        folded.push_back(FoldCase(key.path));
    // A key without values that holds other keys is only a step on their paths and is not listed: the list
    // names the keys with values and the keys without subkeys.
    auto hasSubkeys = [&](std::size_t i) {
        // The root's path is empty and each other key lies below it, so a second key is enough.
        if (folded[i].empty())
            return keys.size() > 1;
        // The backslash keeps a sibling such as "a\bc" from passing as a subkey of "a\b". In
        // sorted order the first path not below "a\b\" is a subkey if there is one, so looking at
        // that single entry settles it.
        const std::string prefix = folded[i] + '\\';
        const auto it = std::lower_bound(folded.begin(), folded.end(), prefix);
        return it != folded.end() && it->starts_with(prefix);
    };
    json registry = json::object();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const RegKey& key = keys[i];
        // The root is listed only when it has values, even if it is the only key. Another key is
        // left out when it has no values but does have subkeys.
        if (key.path.empty() ? key.values.empty() : (key.values.empty() && hasSubkeys(i)))
            continue;
        json values = json::object();
        for (const auto& entry : key.values)
            values[core::AnsiToUtf8(entry.name)] = ValueToJson(entry.value);
        // Paths are kept relative to the root key, so its name is put in front; the root itself
        // shows as the name alone.
        std::string path(kRootKeyName);
        if (!key.path.empty())
            path += "\\" + key.path;
        registry[core::AnsiToUtf8(path)] = std::move(values);
    }
    json sessionList = json::array();
    // Sizes are matched to sessions by position, and a session past the end of the size list shows
    // 0.
    for (std::size_t i = 0; i < sessions.size(); ++i)
        sessionList.push_back(SessionToJson(sessions[i], i < logFileSizes.size() ? logFileSizes[i] : 0));
    // Has one member for each installed driver, true when its name is also in loaded; a loaded
    // name that is not installed does not appear.
    json driversLoaded = json::object();
    for (const auto& driver : options.drivers)
        driversLoaded[driver] = std::find(loaded.begin(), loaded.end(), driver) != loaded.end();
    json fileList = json::array();
    for (const auto& file : files)
        fileList.push_back(core::AnsiToUtf8(file));
    const json root = {{"windows",
                        {{"major", options.windowsMajor},
                         {"minor", options.windowsMinor},
                         {"architecture", ArchitectureName(options.architecture)},
                         {"wow64", options.wow64},
                         {"admin", options.admin}}},
                       {"drivers", options.drivers},
                       {"driversLoaded", std::move(driversLoaded)},
                       {"registry", std::move(registry)},
                       {"sessions", std::move(sessionList)},
                       {"files", std::move(fileList)}};
    return root.dump(2) + "\n";
}

} // namespace machine
