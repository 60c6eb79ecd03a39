// The configuration file of a driver page: a sequence of 40-byte slots, each a text of at most 39 characters
// followed by zero bytes. Slot 0 holds the driver's tag, then one slot per check box in record order ("1" or
// "0"), then the trace options record and the Global Logger options record in seven pieces each. The file's
// length is the driver's; slots beyond the records are zero.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/DriverCatalogue.h"
#include "platform/Platform.h"

namespace config {

inline constexpr std::size_t kSlotSize = 40;
inline constexpr std::size_t kPieceLength = kSlotSize - 1;
inline constexpr std::size_t kRecordPieces = 7;
// The longest part of a record a file keeps; the rest is not stored.
inline constexpr std::size_t kStoredRecordLength = kPieceLength * kRecordPieces;

// The whole file: the driver's tag, one slot per check box (a state missing from states is written as clear),
// both records cut into their pieces; exactly the driver's file length.
std::vector<char> BuildConfigFile(const core::DriverEntry& driver, std::span<const int> states,
                                  std::string_view traceOptions, std::string_view globalLoggerOptions);

enum class ConfigStatus {
    Ok,
    WrongDriver,  // the tag does not hold the driver word: a file of another driver
    WrongVersion, // the tag holds the driver word but is not the driver's tag
};

struct ConfigContents {
    std::vector<int> states; // one per check box, in record order
    std::string traceOptions;
    std::string globalLoggerOptions;
};

struct ConfigParse {
    ConfigStatus status = ConfigStatus::WrongDriver;
    ConfigContents contents; // filled only when status is Ok
};

// Reads a file's bytes: only the driver's length counts; a shorter file reads as if filled up with zero
// bytes.
ConfigParse ParseConfigFile(const core::DriverEntry& driver, std::span<const char> bytes);

// One read of a file: up to size bytes into buffer, *bytesRead telling how many came.
using ReadFunction = std::function<platform::Status(void* buffer, std::size_t size, std::size_t* bytesRead)>;
// Reads a file's first length bytes (fewer when it ends before), however many reads that takes. False when a
// read fails.
bool ReadUpTo(std::size_t length, const ReadFunction& read, std::vector<char>& bytes);

// The text of slot `slot` of a file of at least (slot + 1) * kSlotSize bytes: its bytes up to the first zero
// byte, or all 40 bytes when it holds none.
std::string SlotText(std::span<const char> bytes, std::size_t slot);

} // namespace config
