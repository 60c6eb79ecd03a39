/*
 * Builds the pieces of a trace log in memory and reads a finished log back from disk. The writing
 * functions only produce or fill bytes: a file header, a record made once as a template and
 * completed per event, and a buffer header; putting them into a file is left to the caller.
 * Reading runs the same offsets backwards in two passes, first checking each buffer and noting its
 * number, then delivering records by buffer number. Both directions share the byte helpers and the
 * fixed offsets, so a change to one side's layout needs the same change on the other.
 */
#include "machine/TraceLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "machine/UniqueFd.h"

namespace machine {

namespace {

// 100-nanosecond steps from 1601 to 1970.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
// The fields before the session name: 8 + 4 + 4 + 4 + 4 + 8 + 4 = 36 bytes, so the name starts at
// offset 36.
constexpr std::uint32_t kFixedHeaderSize = 36;
constexpr std::string_view kBufferMagic = "BQBF";
// Buffer sizes a session can have: 4 KB to 16 MB.
constexpr std::uint32_t kSmallestBuffer = 4 * 1024;
constexpr std::uint32_t kLargestBuffer = 16 * 1024 * 1024;

// The argument's type decides how many bytes are written, which is why callers cast sizes to the
// field's width first: an uncast 64-bit size() would overwrite the four bytes after a 4-byte
// field.
template <typename T>
void Put(char* at, T value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, sizeof(T));
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i)
            at[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
}

// Assembles the number byte by byte, so it depends on neither the host's byte order nor alignment.
// The cast to unsigned char matters: where char is signed, a byte of 0xFF would otherwise widen to
// all ones and spoil the higher bytes.
template <typename T>
T Get(const char* at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return static_cast<T>(value);
}

// The first three fields are numbers and go out least significant byte first; the last eight are
// plain bytes and keep their order. GetGuid mirrors this.
void PutGuid(char* at, const Guid& guid) {
    Put(at, guid.data1);
    Put(at + 4, guid.data2);
    Put(at + 6, guid.data3);
    std::memcpy(at + 8, guid.data4.data(), 8);
}

Guid GetGuid(const char* at) {
    Guid guid;
    guid.data1 = Get<std::uint32_t>(at);
    guid.data2 = Get<std::uint16_t>(at + 4);
    guid.data3 = Get<std::uint16_t>(at + 6);
    std::memcpy(guid.data4.data(), at + 8, 8);
    return guid;
}

[[noreturn]] void NotALog(const std::string& name, const std::string& what) {
    throw MachineError(name + ": not a log file of the simulated machine, or a damaged one: " + what);
}

// pread may return fewer bytes than asked, so it loops until size is reached and retries after a
// signal. End of file before that counts as failure; a size of 0 succeeds without reading.
bool ReadAt(int fd, char* to, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, to + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Walks a buffer's records; false at the first that does not fit it.
bool EachRecord(const char* records, std::uint32_t used,
                const std::function<void(const TraceEvent&)>* event) {
    std::uint32_t at = 0;
    while (at < used) {
        // at never exceeds used, so used - at cannot wrap, whereas a sum such as at + size could.
        if (used - at < kRecordHeaderSize)
            return false;
        const char* record = records + at;
        const std::uint16_t size = Get<std::uint16_t>(record);
        // The minimum size also guarantees progress: a record of size 0 would keep the loop at the
        // same place forever.
        if (size < kRecordHeaderSize || size > used - at || Get<std::uint32_t>(record + 4) != 0)
            return false;
        if (event != nullptr) {
            TraceEvent e;
            e.level = static_cast<std::uint8_t>(record[2]);
            e.category = static_cast<std::uint8_t>(record[3]);
            e.time = Get<std::uint64_t>(record + 8);
            e.sequence = Get<std::uint64_t>(record + 16);
            e.provider = GetGuid(record + 24);
            // The text points into the caller's buffer, so an event callback must copy it to keep
            // it: ReadTraceLog reuses that buffer for the next read.
            e.text = std::string_view(record + kRecordHeaderSize, size - kRecordHeaderSize);
            (*event)(e);
        }
        at += size;
    }
    return true;
}

} // namespace

std::uint32_t TraceLogHeaderSize(std::string_view sessionName) {
    // Rounds up to a multiple of 8: a 4-character name gives 47 / 8 * 8 = 40, a 5-character name
    // 48 / 8 * 8 = 48.
    return static_cast<std::uint32_t>((kFixedHeaderSize + sessionName.size() + 7) / 8 * 8);
}

std::string TraceLogHeader(std::string_view sessionName, std::uint32_t bufferBytes, std::uint32_t logFileMode,
                           std::uint32_t fileNumber, std::uint64_t startTime) {
    std::string header(TraceLogHeaderSize(sessionName), '\0');
    std::memcpy(header.data(), kTraceLogMagic.data(), kTraceLogMagic.size());
    Put(header.data() + 8, static_cast<std::uint32_t>(header.size()));
    Put(header.data() + 12, bufferBytes);
    Put(header.data() + 16, logFileMode);
    Put(header.data() + 20, fileNumber);
    Put(header.data() + 24, startTime);
    Put(header.data() + 32, static_cast<std::uint32_t>(sessionName.size()));
    std::memcpy(header.data() + kFixedHeaderSize, sessionName.data(), sessionName.size());
    return header;
}

std::string TraceRecordTemplate(const Guid& provider, std::uint8_t category, std::string_view text) {
    // With the cut, a record has at most 40 + 255 = 295 bytes, so its size fits the 16-bit field.
    text = text.substr(0, kMaxRecordText);
    // Zero-filling leaves bytes 4 to 7 zero, which EachRecord insists on, and blanks the fields
    // FillTraceRecord sets later.
    std::string record(kRecordHeaderSize + text.size(), '\0');
    Put(record.data(), static_cast<std::uint16_t>(record.size()));
    record[3] = static_cast<char>(category);
    PutGuid(record.data() + 24, provider);
    std::memcpy(record.data() + kRecordHeaderSize, text.data(), text.size());
    return record;
}

void FillTraceRecord(char* record, std::uint8_t level, std::uint64_t time, std::uint64_t sequence) {
    record[2] = static_cast<char>(level);
    Put(record + 8, time);
    Put(record + 16, sequence);
}

void PutBufferHeader(char* at, std::uint32_t recordBytes, std::uint64_t number) {
    std::memcpy(at, kBufferMagic.data(), kBufferMagic.size());
    Put(at + 4, recordBytes);
    Put(at + 8, number);
}

std::uint64_t FileTimeNow() {
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return kUnixEpoch + static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100);
}

std::string FileTimeText(std::uint64_t fileTime) {
    // Times before 1970 are clamped to it, as the unsigned subtraction would wrap. For example,
    // kUnixEpoch + 15000000 becomes 1 second and a remainder of 5000000:
    // "1970-01-01T00:00:01.5000000Z".
    const std::uint64_t since1970 = fileTime >= kUnixEpoch ? fileTime - kUnixEpoch : 0;
    const auto seconds = static_cast<std::time_t>(since1970 / 10000000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07uZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<unsigned>(since1970 % 10000000));
    return text;
}

void ReadTraceLog(const std::string& hostFile, const std::string& name,
                  const std::function<void(const TraceLogHeaderInfo&)>& header,
                  const std::function<void(const TraceEvent&)>& event) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, which the
    // regular-file check then rejects; O_NOFOLLOW refuses a symbolic link as the last path
    // component.
    const UniqueFd fd(::open(hostFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!fd.Valid())
        throw MachineError(name + ": cannot be read: " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw MachineError(name + ": not a regular file");
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);

    char fixed[kFixedHeaderSize];
    if (fileSize < kFixedHeaderSize || !ReadAt(fd.Get(), fixed, kFixedHeaderSize, 0) ||
        std::string_view(fixed, kTraceLogMagic.size()) != kTraceLogMagic)
        NotALog(name, "no log file header");
    TraceLogHeaderInfo head;
    const auto headerSize = Get<std::uint32_t>(fixed + 8);
    head.bufferBytes = Get<std::uint32_t>(fixed + 12);
    head.logFileMode = Get<std::uint32_t>(fixed + 16);
    head.fileNumber = Get<std::uint32_t>(fixed + 20);
    head.startTime = Get<std::uint64_t>(fixed + 24);
    const auto nameLength = Get<std::uint32_t>(fixed + 32);
    // The length limit comes first because the next test builds a string of that length. Requiring
    // headerSize <= fileSize keeps the subtractions below from wrapping.
    if (nameLength > 1024 || headerSize != TraceLogHeaderSize(std::string(nameLength, ' ')) ||
        headerSize > fileSize)
        NotALog(name, "a header of the wrong size");
    // Must precede the remainder below, where a size of 0 would divide by zero; it also bounds the
    // buffer allocated later.
    if (head.bufferBytes < kSmallestBuffer || head.bufferBytes > kLargestBuffer)
        NotALog(name, "a buffer size of " + std::to_string(head.bufferBytes) + " bytes");
    // With a 48-byte header and 4096-byte buffers, 8240 bytes pass as two buffers, while 8000
    // leave a remainder of 3856 and are refused.
    if ((fileSize - headerSize) % head.bufferBytes != 0)
        NotALog(name, "a last buffer cut short");
    head.sessionName.resize(nameLength);
    if (!ReadAt(fd.Get(), head.sessionName.data(), nameLength, kFixedHeaderSize))
        NotALog(name, "a header cut short");

    // Every buffer is checked before anything is passed on; then they are read again in the order written.
    const std::uint64_t count = (fileSize - headerSize) / head.bufferBytes;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> order; // (number, offset)
    // Caps only the memory reserved up front; a file with more buffers still works, as the vector
    // grows.
    order.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 20)));
    std::string buffer(head.bufferBytes, '\0');
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t offset = headerSize + i * head.bufferBytes;
        if (!ReadAt(fd.Get(), buffer.data(), buffer.size(), offset))
            NotALog(name, "cannot read buffer " + std::to_string(i + 1));
        const auto used = Get<std::uint32_t>(buffer.data() + 4);
        // The bound on used must be tested before EachRecord, which trusts it: a 4096-byte buffer
        // can hold at most 4080 bytes of records.
        if (std::string_view(buffer.data(), 4) != kBufferMagic ||
            used > head.bufferBytes - kBufferHeaderSize ||
            !EachRecord(buffer.data() + kBufferHeaderSize, used, nullptr))
            NotALog(name, "buffer " + std::to_string(i + 1) + " is damaged");
        order.emplace_back(Get<std::uint64_t>(buffer.data() + 8), offset);
    }
    // Pairs compare by number first, so file positions holding buffers 4, 2, 3 are read as 2, 3,
    // 4; equal numbers fall back to file order.
    std::sort(order.begin(), order.end());
    header(head);
    for (const auto& [number, offset] : order) {
        if (!ReadAt(fd.Get(), buffer.data(), buffer.size(), offset))
            throw MachineError(name + ": cannot be read: " + std::strerror(errno));
        EachRecord(buffer.data() + kBufferHeaderSize, Get<std::uint32_t>(buffer.data() + 4), &event);
    }
}

} // namespace machine
