/*
 * Converts a page's settings to and from the bytes of its configuration file. BuildConfigFile and
 * ParseConfigFile compute the same slot positions from the driver's number of check boxes, so a
 * change of layout must be made in both. ReadUpTo collects the bytes, and the parser pads them to
 * the driver's length before it looks at any slot.
 */
#include "config/ConfigFile.h"

#include <algorithm>
#include <cstring>

#include "core/TraceFlagTables.h"
#include "core/TraceOptionsRecord.h"

namespace config {

namespace {

// Copies at most 39 bytes, so the slot's last byte keeps the zero the buffer was filled with. The
// slot must lie within the file: slot 3 covers bytes 120 to 159.
void PutText(std::vector<char>& file, std::size_t slot, std::string_view text) {
    const std::size_t length = std::min(text.size(), kPieceLength);
    std::memcpy(file.data() + slot * kSlotSize, text.data(), length);
}

// A record of 100 characters fills three pieces with 39, 39 and 22; the other four stay zero.
void PutRecord(std::vector<char>& file, std::size_t firstSlot, std::string_view record) {
    for (std::size_t piece = 0; piece < kRecordPieces; ++piece) {
        const std::size_t from = piece * kPieceLength;
        if (from < record.size()) {
            PutText(file, firstSlot + piece, record.substr(from, kPieceLength));
        }
    }
}

// Joining needs no stored length, as an unused piece reads as empty text.
std::string TakeRecord(std::span<const char> file, std::size_t firstSlot) {
    std::string record;
    for (std::size_t piece = 0; piece < kRecordPieces; ++piece) {
        record += SlotText(file, firstSlot + piece);
    }
    return record;
}

} // namespace

std::vector<char> BuildConfigFile(const core::DriverEntry& driver, std::span<const int> states,
                                  std::string_view traceOptions, std::string_view globalLoggerOptions) {
    const std::size_t boxes = driver.flags.boxes.size();
    // The driver's length must hold 1 + boxes + 14 slots: 10 boxes need 25 slots, or 1000 bytes.
    std::vector<char> file(driver.fileLength, '\0');
    PutText(file, 0, driver.fileTag);
    for (std::size_t box = 0; box < boxes; ++box) {
        const bool set = box < states.size() && states[box] != 0;
        PutText(file, 1 + box, set ? "1" : "0");
    }
    PutRecord(file, 1 + boxes, traceOptions);
    PutRecord(file, 1 + boxes + kRecordPieces, globalLoggerOptions);
    return file;
}

bool ReadUpTo(std::size_t length, const ReadFunction& read, std::vector<char>& bytes) {
    bytes.assign(length, '\0');
    std::size_t total = 0;
    while (total < length) {
        std::size_t got = 0;
        if (read(bytes.data() + total, length - total, &got) != platform::kSuccess) {
            bytes.clear();
            return false;
        }
        // A successful read of no bytes marks the end of the file.
        if (got == 0) {
            break;
        }
        // The limit keeps total within the buffer even if a read reports more than was asked for.
        total += std::min(got, length - total);
    }
    bytes.resize(total);
    return true;
}

std::string SlotText(std::span<const char> bytes, std::size_t slot) {
    const auto slotBytes = bytes.subspan(slot * kSlotSize, kSlotSize);
    const auto end = std::find(slotBytes.begin(), slotBytes.end(), '\0');
    return std::string(slotBytes.begin(), end);
}

ConfigParse ParseConfigFile(const core::DriverEntry& driver, std::span<const char> bytes) {
    // Full length whatever came in, so each slot read below stays in range.
    std::vector<char> file(driver.fileLength, '\0');
    std::copy_n(bytes.begin(), std::min(bytes.size(), file.size()), file.begin());

    ConfigParse result;
    const std::string tag = SlotText(file, 0);
    // The word is tested before the whole tag; in the other order another driver's file would be
    // reported as a wrong version.
    if (tag.find(driver.fileDriverWord) == std::string::npos) {
        result.status = ConfigStatus::WrongDriver;
        return result;
    }
    if (tag != driver.fileTag) {
        result.status = ConfigStatus::WrongVersion;
        return result;
    }

    const std::size_t boxes = driver.flags.boxes.size();
    result.status = ConfigStatus::Ok;
    result.contents.states.reserve(boxes);
    for (std::size_t box = 0; box < boxes; ++box) {
        // The number is kept as read, not reduced to 0 or 1.
        result.contents.states.push_back(core::DecimalValue(SlotText(file, 1 + box)));
    }
    result.contents.traceOptions = TakeRecord(file, 1 + boxes);
    result.contents.globalLoggerOptions = TakeRecord(file, 1 + boxes + kRecordPieces);
    return result;
}

} // namespace config
