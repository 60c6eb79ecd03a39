/*
 * Holds the table of the three drivers and the lookups into it. The provider GUIDs and default
 * trace options records are worked out at compile time as constants, from which kDrivers is then
 * filled. Its text fields are views of literals and static arrays, so entries can be handed out by
 * reference for the whole run. DriverByIndex goes by position, while DriverIndexOfDisplayName
 * returns the stored index field, so the two agree only while each entry stands at the position
 * its index names.
 */
#include "core/DriverCatalogue.h"

#include <cctype>

#include <array>

#include "core/TraceFlagTables.h"

namespace core {
namespace {

// A GUID from its 36-character registry form, read at compile time.
constexpr core::Guid GuidOf(const char (&text)[37]) {
    // The array parameter of 37 characters admits only a literal of 36 characters and its
    // terminator, so the braced form, though GuidFromString reads it, does not compile here.
    const std::optional<core::Guid> guid = core::GuidFromString(text);
    if (!guid)
        throw "not a GUID"; // only reachable at compile time, where it stops the build
    return *guid;
}

// Every field of the default trace options record except the last, the log file base name.
constexpr char kDefaultTraceOptionsHead[] = "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*";

// The default trace options record of a driver: the common head, then its default log file and "*".
template <std::size_t N>
constexpr auto DefaultTraceOptions(const char (&logFile)[N]) {
    constexpr std::size_t head = sizeof kDefaultTraceOptionsHead - 1;
    // Room for the head, the log file name without its terminator, and two more characters: the
    // closing "*" and the final '\0'.
    std::array<char, head + (N - 1) + 2> record{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < head; ++i)
        record[at++] = kDefaultTraceOptionsHead[i];
    // Stops one short of N to leave out the literal's own terminator, which would otherwise stand
    // inside the record before the "*".
    for (std::size_t i = 0; i + 1 < N; ++i)
        record[at++] = logFile[i];
    // The base name is a field like the others and ends with "*", the form WriteTraceOptions gives
    // its texts.
    record[at++] = '*';
    record[at] = '\0';
    return record;
}

// The view leaves out the final '\0' and points into the array passed in, so that array must
// outlive it; a temporary would leave the view dangling.
template <std::size_t N>
constexpr std::string_view TextOf(const std::array<char, N>& text) {
    return {text.data(), N - 1};
}

// Character arrays rather than string views, because DefaultTraceOptions takes the length from the
// array type to size its result.
constexpr char kOrvalundLogFile[] = "C:\\HarluneOrvalundTrace.etl";
constexpr char kKvelLogFile[] = "C:\\HarluneKvelTrace.etl";
constexpr char kTorseyLogFile[] = "C:\\HarluneTorseyTrace.etl";

// Named constants with static storage, since the defaultTraceOptions views in kDrivers point into
// them. For this driver the record ends in "*512*C:\HarluneOrvalundTrace.etl*".
constexpr auto kOrvalundTraceOptions = DefaultTraceOptions(kOrvalundLogFile);
constexpr auto kKvelTraceOptions = DefaultTraceOptions(kKvelLogFile);
constexpr auto kTorseyTraceOptions = DefaultTraceOptions(kTorseyLogFile);

constexpr core::Guid kOrvalundFirstGuid = GuidOf("8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64");
constexpr core::Guid kOrvalundSecondGuid = GuidOf("8A28D106-0410-4618-8D83-CC7ABD4E3C08");
constexpr core::Guid kKvelGuid = GuidOf("E780CD10-DAAE-4CA0-A080-65371D9A8B4C");
constexpr core::Guid kTorseyFirstGuid = GuidOf("FF394BD1-E09B-470E-987A-536D3F6E624A");
constexpr core::Guid kTorseySecondGuid = GuidOf("5B9A631B-7254-498D-AF4E-F7BCABD66E16");

// The order of the entries must follow the DriverIndex values, as DriverByIndex uses the index as
// the array position. Within an entry the fields must keep the order of their declaration in
// DriverEntry, which C++ requires of designated initializers. Each fileDriverWord also occurs in
// the same entry's fileTag, and a change to one must keep that true, because a configuration
// file's tag has to contain the word.
const DriverEntry kDrivers[] = {
    {
        .index = kOrvalundIndex,
        .pageDialogId = 108,
        .displayName = "Quillmount Orvalund / Solvane",
        .pageSetKeyword = "Orvalund",
        .messageName = "Quillmount Orvalund/Solvane",
        .sessionName = "HBC_QM_Orvalund_Trace_Session",
        .firstProviderGuid = kOrvalundFirstGuid,
        .secondProviderGuid = kOrvalundSecondGuid,
        .singleProvider = false,
        .detection = DriverEntry::Detection::Wmi,
        .deviceName = "",
        .defaultLogFile = kOrvalundLogFile,
        .defaultTraceOptions = TextOf(kOrvalundTraceOptions),
        .fileTag = "[HBC - ORVALUND - 2]",
        .fileDriverWord = "ORVALUND",
        .fileLength = 1600,
        .defaultConfigFile = "OrvalundDef.bqc",
        .suggestedFileName = "Orvalund.bqc",
        .flags = kOrvalundFlags,
    },
    {
        .index = kKvelIndex,
        .pageDialogId = 109,
        .displayName = "Quillmount Kvel",
        .pageSetKeyword = "Kvel",
        .messageName = "Quillmount Kvel",
        .sessionName = "HBC_QM_Kvel_Trace_Session",
        .firstProviderGuid = kKvelGuid,
        .secondProviderGuid = kKvelGuid,
        .singleProvider = true,
        .detection = DriverEntry::Detection::Device,
        .deviceName = "\\\\.\\quillm",
        .defaultLogFile = kKvelLogFile,
        .defaultTraceOptions = TextOf(kKvelTraceOptions),
        .fileTag = "[HBC - KVEL - 1]",
        .fileDriverWord = "KVEL",
        .fileLength = 1760,
        .defaultConfigFile = "QMKvelDef.bqc",
        .suggestedFileName = "Kvel.bqc",
        .flags = kKvelFlags,
    },
    {
        .index = kTorseyIndex,
        .pageDialogId = 158,
        .displayName = "Torsey",
        .pageSetKeyword = "Torsey",
        .messageName = "Torsey",
        .sessionName = "HBC_Torsey_Trace_Session",
        .firstProviderGuid = kTorseyFirstGuid,
        .secondProviderGuid = kTorseySecondGuid,
        .singleProvider = false,
        .detection = DriverEntry::Detection::Device,
        .deviceName = "\\\\.\\qmhubs",
        .defaultLogFile = kTorseyLogFile,
        .defaultTraceOptions = TextOf(kTorseyTraceOptions),
        .fileTag = "[HBC - TORSEY - 1]",
        .fileDriverWord = "TORSEY",
        .fileLength = 2400,
        .defaultConfigFile = "TorseyDef.bqc",
        .suggestedFileName = "Torsey.bqc",
        .flags = kTorseyFlags,
    },
};

} // namespace

std::span<const DriverEntry> Drivers() {
    return kDrivers;
}

const DriverEntry& DriverByIndex(DriverIndex index) {
    // The index is not range-checked, and kNoDriverIndex (3) lies one past the last entry, so a
    // result of DriverIndexOfDisplayName must be compared with kNoDriverIndex before it is passed
    // here.
    return kDrivers[index];
}

// The whole display name must match: "Torsey" gives 2, but "Kvel" gives kNoDriverIndex because
// that entry reads "Quillmount Kvel". The text of kAllDriversEntry is no driver's name and gives
// kNoDriverIndex too.
DriverIndex DriverIndexOfDisplayName(std::string_view text) {
    for (const auto& driver : kDrivers) {
        if (driver.displayName == text)
            return driver.index;
    }
    return kNoDriverIndex;
}

std::string DriverCommandName(const DriverEntry& driver) {
    std::string name(driver.pageSetKeyword);
    // tolower is defined only for EOF and values that fit an unsigned char, hence the cast before
    // the call.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace core
