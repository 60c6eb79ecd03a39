// The machine's log files: the bytes a trace session writes and what `brisquel-sim trace dump` reads back.
//
// A log file is a header and then whole buffers of the session's buffer size, as the session wrote them.
// Every number is little-endian.
//
//   header   "BQTRACE" and the format version (8 bytes); the header's size (4; a multiple of 8); the buffer
//            size in bytes (4); the log file mode (4); the file's number in a new-file series, else 0 (4);
//            the session's start time (8, 100-nanosecond steps since 1601); the session name's length (4)
//            and its bytes; zeros up to the header's size
//   buffer   "BQBF" (4); the bytes of records it holds (4); its number among the session's buffers, from 1
//            (8); the records one after the other; zeros up to the buffer size
//   record   its size in bytes with its text (2); the level (1); the category, a bit number (1); zero (4);
//            the time (8, as above); its sequence number in the session, from 1 (8); the provider's GUID in
//            Windows' layout (16); the text, without a terminating zero
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "machine/Types.h"

namespace machine {

inline constexpr std::string_view kTraceLogMagic = "BQTRACE\x01";
inline constexpr std::uint32_t kBufferHeaderSize = 16;
inline constexpr std::uint32_t kRecordHeaderSize = 40;
// The longest text of a record, so that a record always fits the smallest buffer.
inline constexpr std::size_t kMaxRecordText = 255;

// The size of the header of a session's log file.
std::uint32_t TraceLogHeaderSize(std::string_view sessionName);
// The header's bytes.
std::string TraceLogHeader(std::string_view sessionName, std::uint32_t bufferBytes, std::uint32_t logFileMode,
                           std::uint32_t fileNumber, std::uint64_t startTime);

// The record of one kind of event (its provider, category and text, the text cut to kMaxRecordText), made
// once; FillTraceRecord gives a copy of it its level, time and sequence number.
std::string TraceRecordTemplate(const Guid& provider, std::uint8_t category, std::string_view text);
void FillTraceRecord(char* record, std::uint8_t level, std::uint64_t time, std::uint64_t sequence);

// A buffer's first bytes: its header for the records it holds.
void PutBufferHeader(char* at, std::uint32_t recordBytes, std::uint64_t number);

// The time now, in 100-nanosecond steps since 1601.
std::uint64_t FileTimeNow();
// "2026-12-16T18:12:30.1234567Z".
std::string FileTimeText(std::uint64_t fileTime);

struct TraceLogHeaderInfo {
    std::string sessionName;
    std::uint32_t bufferBytes = 0;
    std::uint32_t logFileMode = 0;
    std::uint32_t fileNumber = 0;
    std::uint64_t startTime = 0;
};

struct TraceEvent {
    std::uint64_t sequence = 0;
    std::uint64_t time = 0;
    Guid provider;
    std::uint8_t level = 0;
    std::uint8_t category = 0;
    std::string_view text;
};

// Reads a log file of the host, calling header once and then event for each record in the order the session
// wrote them (a circular file from its oldest buffer on). A file that is not a log file of the machine, or
// a damaged one, throws MachineError naming `name`, before anything of it is passed on.
void ReadTraceLog(const std::string& hostFile, const std::string& name,
                  const std::function<void(const TraceLogHeaderInfo&)>& header,
                  const std::function<void(const TraceEvent&)>& event);

} // namespace machine
