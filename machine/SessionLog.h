// A trace session logging as Windows does by its properties: buffers of its buffer size; a full buffer is
// written to the log file at once; a partly filled one when the flush timer finds it that old, at a flush and
// at the stop. By the log file mode:
//   sequential   the file grows; with a maximum size, logging stops there: the buffer that does not fit and
//                every later event are lost (counted)
//   circular     the file holds the newest buffers that fit its maximum size, wrapping after the header
//   new file     at the maximum size the next file of the series begins ("%d" is its number)
//   real time    without a log file no consumer reads the buffers: each is lost (counted)
//   debugger     the buffers go to the kernel debugger: no file
// A buffer that cannot be written (the disk is full, the file is gone) is lost with its events, counted.
//
// A SessionLog lives for one call: it starts from the state its session's row keeps (LogState) and hands back
// the state to keep, so that the database is written once per call, whatever the number of events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "machine/StateRows.h"
#include "machine/UniqueFd.h"

namespace machine {

inline constexpr std::uint32_t kEventTraceFileModeAppend = 0x4;
inline constexpr std::uint32_t kEventTraceUseKbytesForSize = 0x2000;

// The log file of a session's file number: in new-file mode every "%d" of the name is that number.
std::string LogFileOfNumber(std::string_view logFileName, std::uint32_t logFileMode, std::uint32_t number);
// Makes a session's log file (emptied) and writes its header: 0 or the file's status.
Status CreateTraceLogFile(const std::filesystem::path& machineDir, const SessionInfo& session,
                          std::uint32_t fileNumber, std::uint64_t startTime);
// What HeadEmptyTraceLogFile did.
enum class HeaderWritten { No, IntoEmptyFile, IntoNewFile };
// Gives a session's log file that is missing or empty the header CreateTraceLogFile writes; a file that holds
// anything is left as it is. 0 or the file's status.
Status HeadEmptyTraceLogFile(const std::filesystem::path& machineDir, const SessionInfo& session,
                             std::uint32_t fileNumber, std::uint64_t startTime, HeaderWritten* written);
// The steady clock of the host in nanoseconds, which every process of the machine shares.
std::int64_t SteadyNow();

class SessionLog {
public:
    SessionLog(std::filesystem::path machineDir, const SessionInfo& session, LogState state);
    SessionLog(SessionLog&&) noexcept = default;
    SessionLog& operator=(SessionLog&&) = delete;
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    TraceHandle Handle() const { return session_.handle; }
    // Logs one event of a kind (its record made by TraceRecordTemplate), writing the buffer being filled
    // first when the record does not fit it.
    void Log(std::string_view recordTemplate, std::uint8_t level, std::uint64_t time);
    // Writes the buffer being filled when it holds records (a flush, the stop).
    void Flush();
    // Writes it when it is at least as old as the flush timer.
    void FlushIfDue(std::int64_t now);
    // The state to keep in the session's row.
    LogState State() const;

private:
    void Emit();
    bool WriteToFile();
    bool OpenFile();

    std::filesystem::path machineDir_;
    SessionInfo session_;
    LogState state_;
    std::uint32_t bufferBytes_ = 0;
    std::uint64_t maximumBytes_ = 0; // 0: no maximum
    std::uint32_t headerBytes_ = 0;
    std::string buffer_;   // the buffer being filled: its header's room, then its records
    std::size_t used_ = 0; // its bytes in use, its header's room included
    UniqueFd file_;
    std::uint64_t fileSize_ = 0;
};

} // namespace machine
