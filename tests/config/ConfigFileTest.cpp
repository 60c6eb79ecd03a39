/*
 * Pins down the layout of a driver's configuration file and the rules for reading it. A file is a
 * row of 40-byte slots: the driver's tag, one slot for each flag box, then seven slots for the
 * trace options and seven for the Global Logger options. BuildConfigFile writes this layout,
 * ParseConfigFile reads it back, and ReadUpTo collects the bytes from a platform that may deliver
 * them in parts. Some tests send data through both directions; others overwrite slots of a built
 * file to reach contents the builder does not produce.
 */
#include "config/ConfigFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/DriverCatalogue.h"
#include "core/TraceFlagTables.h"

namespace {

using config::ConfigStatus;
using core::DriverEntry;

// The records start at slot 1 + BoxCount, so this number fixes every later position: with
// Orvalund's 25 boxes they begin at slots 26 and 33.
std::size_t BoxCount(const DriverEntry& driver) {
    return driver.flags.boxes.size();
}

// Overwrites only the text's own bytes and adds no closing zero, so a longer text already in the
// slot keeps its tail unless the slot is cleared first. Text beyond 40 characters would run into
// the next slot.
void PutSlot(std::vector<char>& file, std::size_t slot, const std::string& text) {
    std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(slot * 40));
}

std::string Repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// The expected bytes are written out by hand rather than taken from the parser, so an error made
// alike in writing and reading cannot hide.
TEST(ConfigFile, OrvalundExampleIsByteExact) {
    const DriverEntry& orvalund = core::DriverByIndex(core::kOrvalundIndex);
    std::vector<int> states(25, 0);
    states[0] = 1;
    states[2] = 1;
    const std::vector<char> file = config::BuildConfigFile(orvalund, states, orvalund.defaultTraceOptions,
                                                           core::kGlobalLoggerDefaultOptions);

    // 1600 bytes are 40 slots: 1 tag, 25 boxes and 2 records of 7. Slots not filled below must
    // stay zero.
    std::vector<char> expected(1600, '\0');
    PutSlot(expected, 0, "[HBC - ORVALUND - 2]");
    for (std::size_t slot = 1; slot <= 25; ++slot) {
        // Box i is stored in slot i + 1, so states 0 and 2 show up in slots 1 and 3.
        PutSlot(expected, slot, slot == 1 || slot == 3 ? "1" : "0");
    }
    // Records are cut at 39 characters whatever stands there, even inside a path; the 40th byte of
    // the slot stays zero.
    PutSlot(expected, 26, "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0");
    PutSlot(expected, 27, "*512*0*512*0*512*C:\\HarluneOrvalundTrac");
    PutSlot(expected, 28, "e.etl*");
    PutSlot(expected, 33, "TRACE_LEVEL_VERBOSE*0*0*0*0*0*2*C:\\Harl");
    PutSlot(expected, 34, "uneGlobalTrace.etl*");
    EXPECT_EQ(file, expected);
}

TEST(ConfigFile, EachDriverHasItsLengthAndZeroesAfterTheRecords) {
    const std::size_t lengths[] = {1600, 1760, 2400};
    for (const DriverEntry& driver : core::Drivers()) {
        SCOPED_TRACE(driver.displayName);
        // Records long enough to fill all fourteen record slots.
        const std::vector<int> states(BoxCount(driver), 1);
        // A record has room for 7 x 39 = 273 characters, so the rest of these 400 is dropped.
        const std::vector<char> file =
            config::BuildConfigFile(driver, states, Repeat('t', 400), Repeat('g', 400));
        ASSERT_EQ(file.size(), lengths[driver.index]);
        EXPECT_EQ(config::SlotText(file, 0), driver.fileTag);
        // Slot numbers start at 0 with the tag, so the last of the 1 + boxes + 14 slots is number
        // boxes + 14. For Orvalund that is 39, the end of the file, and the loop below has nothing
        // to check.
        const std::size_t lastRecordSlot = BoxCount(driver) + 14;
        EXPECT_EQ(config::SlotText(file, lastRecordSlot), Repeat('g', 39));
        for (std::size_t at = (lastRecordSlot + 1) * 40; at < file.size(); ++at) {
            ASSERT_EQ(file[at], '\0') << "byte " << at;
        }
    }
    // The Torsey file has two spare slots after its records.
    const DriverEntry& torsey = core::DriverByIndex(core::kTorseyIndex);
    // 2400 / 40 = 60 slots, which leaves 43 for the boxes.
    EXPECT_EQ(torsey.fileLength / 40, 1 + BoxCount(torsey) + 14 + 2);
}

TEST(ConfigFile, RecordsAreCutIntoSevenPiecesOf39Characters) {
    const DriverEntry& kvel = core::DriverByIndex(core::kKvelIndex);
    const std::size_t first = 1 + BoxCount(kvel);
    const std::string r273 = Repeat('a', 39) + Repeat('b', 39) + Repeat('c', 39) + Repeat('d', 39) +
                             Repeat('e', 39) + Repeat('f', 39) + Repeat('g', 39);
    // The lengths on both sides of each limit: 39 fills one piece, 40 starts a second, 273 fills
    // all seven and 274 has one character too many, which must not appear in the other record.
    for (std::size_t length : {std::size_t{39}, std::size_t{40}, std::size_t{273}, std::size_t{274}}) {
        SCOPED_TRACE(length);
        const std::string record = (r273 + "XYZ").substr(0, length);
        const std::vector<char> file = config::BuildConfigFile(kvel, {}, record, "");
        for (std::size_t piece = 0; piece < 7; ++piece) {
            // The test against the size is needed because substr throws when it starts beyond the
            // end, as piece 2 of a 39-character record would (78 > 39).
            const std::string expected = piece * 39 < record.size() ? record.substr(piece * 39, 39) : "";
            EXPECT_EQ(config::SlotText(file, first + piece), expected) << "piece " << piece;
            // The eighth slot on is the other record, untouched by this one.
            EXPECT_EQ(config::SlotText(file, first + 7 + piece), "");
        }
    }
    // 40 characters: the last one alone in piece 1.
    const std::vector<char> forty = config::BuildConfigFile(kvel, {}, Repeat('a', 39) + "Z", "");
    EXPECT_EQ(config::SlotText(forty, first + 1), "Z");
}

TEST(ConfigFile, SavedFileReadsBackTheSameStatesAndRecords) {
    for (const DriverEntry& driver : core::Drivers()) {
        SCOPED_TRACE(driver.displayName);
        std::vector<int> states(BoxCount(driver), 0);
        for (std::size_t box = 0; box < states.size(); box += 3) {
            states[box] = 1;
        }
        states.back() = 7; // any non-zero state is saved as set
        // Long enough to spread over several slots and still below 273, so it must come back
        // whole.
        const std::string traceOptions = std::string(driver.defaultTraceOptions) + Repeat('x', 150);
        const std::string longRecord = Repeat('q', 273);

        const config::ConfigParse parsed = config::ParseConfigFile(
            driver, config::BuildConfigFile(driver, states, traceOptions, longRecord + "lost*"));
        ASSERT_EQ(parsed.status, ConfigStatus::Ok);
        // The 7 was written as 1, so that is what the parser returns.
        states.back() = 1;
        EXPECT_EQ(parsed.contents.states, states);
        EXPECT_EQ(parsed.contents.traceOptions, traceOptions);
        EXPECT_EQ(parsed.contents.globalLoggerOptions, longRecord);
    }
}

// The tag is judged in two steps: without the driver's word, in exact case, the file belongs to
// another driver; with the word but any other difference, even a trailing blank, it is another
// version.
TEST(ConfigFile, TagDecidesBetweenWrongDriverAndWrongVersion) {
    const DriverEntry& orvalund = core::DriverByIndex(core::kOrvalundIndex);
    struct Case {
        std::string tag;
        ConfigStatus status;
    };
    const Case cases[] = {
        {"[HBC - ORVALUND - 2]", ConfigStatus::Ok},
        {"[HBC - KVEL - 1]", ConfigStatus::WrongDriver},
        {"[hbc - orvalund - 2]", ConfigStatus::WrongDriver},
        {"", ConfigStatus::WrongDriver},
        {"[HBC - ORVALUND - 1]", ConfigStatus::WrongVersion},
        {"ORVALUND", ConfigStatus::WrongVersion},
        {"[HBC - ORVALUND - 2] ", ConfigStatus::WrongVersion},
        // A tag slot without a zero byte is 40 characters long.
        {"[HBC - ORVALUND - 2]" + Repeat(' ', 20), ConfigStatus::WrongVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::vector<char> file = config::BuildConfigFile(orvalund, {}, "", "");
        // Clears the built tag first; otherwise "ORVALUND" would leave the end of the old tag
        // behind it, and the empty tag would change nothing.
        std::fill_n(file.begin(), 40, '\0');
        PutSlot(file, 0, c.tag);
        EXPECT_EQ(config::ParseConfigFile(orvalund, file).status, c.status);
    }
    // The driver word counts in slot 0 only, not further on.
    std::vector<char> file = config::BuildConfigFile(orvalund, {}, "", "");
    std::fill_n(file.begin(), 40, '\0');
    // Forty dashes leave no zero to stop at, so a search running past the slot would find the word
    // placed in slot 1.
    PutSlot(file, 0, Repeat('-', 40));
    PutSlot(file, 1, "ORVALUND");
    EXPECT_EQ(config::ParseConfigFile(orvalund, file).status, ConfigStatus::WrongDriver);
}

TEST(ConfigFile, OnlyTheDriversLengthCountsAndShortFilesReadAsZeroFilled) {
    const DriverEntry& torsey = core::DriverByIndex(core::kTorseyIndex);
    const std::size_t n = BoxCount(torsey);
    std::vector<int> states(n, 1);
    const std::string traceOptions = Repeat('t', 80);
    std::vector<char> file = config::BuildConfigFile(torsey, states, traceOptions, Repeat('g', 50));

    std::vector<char> longer = file;
    // Bytes after the driver's length are ignored and are no error.
    longer.insert(longer.end(), {'J', 'U', 'N', 'K'});
    const config::ConfigParse parsedLonger = config::ParseConfigFile(torsey, longer);
    ASSERT_EQ(parsedLonger.status, ConfigStatus::Ok);
    EXPECT_EQ(parsedLonger.contents.globalLoggerOptions, Repeat('g', 50));

    // Cut in the middle of the trace options record's second piece.
    file.resize((1 + n + 1) * 40 + 10);
    const config::ConfigParse shorter = config::ParseConfigFile(torsey, file);
    ASSERT_EQ(shorter.status, ConfigStatus::Ok);
    EXPECT_EQ(shorter.contents.states, states);
    EXPECT_EQ(shorter.contents.traceOptions, Repeat('t', 49));
    EXPECT_EQ(shorter.contents.globalLoggerOptions, "");

    file.resize(5); // not even the whole tag
    EXPECT_EQ(config::ParseConfigFile(torsey, file).status, ConfigStatus::WrongDriver);
    EXPECT_EQ(config::ParseConfigFile(torsey, {}).status, ConfigStatus::WrongDriver);
}

TEST(ConfigFile, SlotsAreReadUpToTheirFirstZeroOrWhole) {
    const DriverEntry& orvalund = core::DriverByIndex(core::kOrvalundIndex);
    std::vector<char> file = config::BuildConfigFile(orvalund, {}, "", "");
    // State text is read as a leading number: blanks are skipped and the "x" ends it, giving 2;
    // "abc" has no number and gives 0. Values other than 0 and 1 are returned as they stand.
    PutSlot(file, 1, " 2x");
    PutSlot(file, 2, "abc");
    PutSlot(file, 3, "-1");
    PutSlot(file, 26, Repeat('A', 40)); // no zero byte: all 40 bytes count
    // The length is passed because the string would otherwise end at its zero byte. Reading the
    // slot does stop there, so "C" is not part of the record.
    PutSlot(file, 27, std::string("B\0C", 3));
    const config::ConfigParse parsed = config::ParseConfigFile(orvalund, file);
    ASSERT_EQ(parsed.status, ConfigStatus::Ok);
    EXPECT_EQ(parsed.contents.states[0], 2);
    EXPECT_EQ(parsed.contents.states[1], 0);
    EXPECT_EQ(parsed.contents.states[2], -1);
    EXPECT_EQ(parsed.contents.traceOptions, Repeat('A', 40) + "B");
}

} // namespace

namespace {

// A file read through a platform that hands out at most `chunk` bytes per read, failing the read `failAt`.
struct ChunkedFile {
    std::vector<char> data;
    std::size_t chunk;
    // Counted from 0; the default of -1 matches no read.
    int failAt = -1;
    std::size_t position = 0;
    int reads = 0;

    // At the end of the data this succeeds with 0 bytes, which is how the reader learns that the
    // file is over.
    platform::Status operator()(void* buffer, std::size_t size, std::size_t* bytesRead) {
        if (reads++ == failAt) {
            *bytesRead = 0;
            return platform::kErrorAccessDenied;
        }
        // The third term keeps the copy inside data and is 0 once everything has been handed out.
        const std::size_t n = std::min({size, chunk, data.size() - position});
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), n, static_cast<char*>(buffer));
        position += n;
        *bytesRead = n;
        return platform::kSuccess;
    }
};

TEST(ConfigFile, ReadsTheWholeLengthHoweverManyReadsItTakes) {
    std::vector<char> data(2500);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The pattern repeats every 251 bytes, which does not divide 700, so a part stored at the
        // wrong place or read twice shows up as a difference.
        data[i] = static_cast<char>(i % 251);
    }
    std::vector<char> bytes;

    ChunkedFile chunked{data, 700};
    // The data is longer than 2400, so the limit ends the reading, not the end of the file; at 700
    // bytes a time that takes at least four reads. std::ref makes the calls advance this object's
    // own position.
    ASSERT_TRUE(config::ReadUpTo(2400, std::ref(chunked), bytes));
    EXPECT_EQ(bytes, std::vector<char>(data.begin(), data.begin() + 2400));

    ChunkedFile shortFile{std::vector<char>(data.begin(), data.begin() + 1000), 300};
    // A file that ends early is a success with fewer bytes. The vector still holds 2400 bytes from
    // the call before, so the comparison also shows that old contents are replaced.
    ASSERT_TRUE(config::ReadUpTo(2400, std::ref(shortFile), bytes));
    EXPECT_EQ(bytes, shortFile.data);

    // The third read fails, after 1400 bytes were delivered; the whole call then reports failure
    // although part of the data arrived.
    ChunkedFile failing{data, 700, 2};
    EXPECT_FALSE(config::ReadUpTo(2400, std::ref(failing), bytes));
}

} // namespace
