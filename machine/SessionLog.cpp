/*
 * Gathers a trace session's event records in a buffer of fixed size and writes whole buffers to
 * its log file. The file and its header come first, from CreateTraceLogFile or
 * HeadEmptyTraceLogFile; SessionLog opens a file that exists and calls the former itself only to
 * start the next numbered one. Log adds records, and Emit passes the buffer on when the next
 * record does not fit, on Flush, or when the flush time is over. WriteToFile picks the place by
 * the file mode: at the end, in a ring, or in a new file. State returns the counters and waiting
 * records, from which another SessionLog can carry on.
 */
#include "machine/SessionLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "machine/TraceLog.h"
#include "machine/WindowsPaths.h"

namespace machine {

namespace fs = std::filesystem;

namespace {

// Writes at a given offset, whatever the file position, and goes on after a short write or a
// signal. A result of 0 counts as failure, as the loop might otherwise never end.
bool WriteAllAt(int fd, const char* bytes, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string LogFileOfNumber(std::string_view logFileName, std::uint32_t logFileMode, std::uint32_t number) {
    std::string name(logFileName);
    // Without the new-file mode the name is used as it stands, "%d" included.
    if (!(logFileMode & kEventTraceFileModeNewFile))
        return name;
    const std::string digits = std::to_string(number);
    // With number 12, "log%d.etl" becomes "log12.etl". The search goes on behind the digits just
    // put in.
    for (std::size_t at = name.find("%d"); at != std::string::npos; at = name.find("%d", at + digits.size()))
        name.replace(at, 2, digits);
    return name;
}

namespace {

// Opens a session's log file with access (Write empties it) and writes its header when the file is empty: a
// file that holds anything keeps its own. 0 (*written: whether the header was written) or the file's status.
Status WriteHeaderIfEmpty(const fs::path& machineDir, const SessionInfo& session, const std::string& name,
                          std::uint32_t fileNumber, std::uint64_t startTime, FileAccess access,
                          bool* written) {
    *written = false;
    UniqueFd file;
    if (const Status status = OpenMachineFile(machineDir, name, access, &file); status != kSuccess)
        return status;
    struct stat info {};
    if (::fstat(file.Get(), &info) == 0 && info.st_size > 0)
        return kSuccess;
    // bufferSize counts kilobytes: 64 gives 65536 bytes.
    const std::string header = TraceLogHeader(session.name, session.statistics.bufferSize * 1024,
                                              session.logFileMode, fileNumber, startTime);
    // errno still belongs to the failed write here, so a full disk can be told from other faults.
    if (!WriteAllAt(file.Get(), header.data(), header.size(), 0))
        return errno == ENOSPC ? kErrorDiskFull : kErrorAccessDenied;
    *written = true;
    return kSuccess;
}

} // namespace

Status CreateTraceLogFile(const fs::path& machineDir, const SessionInfo& session, std::uint32_t fileNumber,
                          std::uint64_t startTime) {
    const std::string name = LogFileOfNumber(session.logFileName, session.logFileMode, fileNumber);
    // an appended file keeps its own header
    const bool append = (session.logFileMode & kEventTraceFileModeAppend) != 0;
    bool written = false;
    return WriteHeaderIfEmpty(machineDir, session, name, fileNumber, startTime,
                              append ? FileAccess::Update : FileAccess::Write, &written);
}

// Tries to make a new file first and turns to the existing one only on kErrorFileExists; other
// failures go straight back. An existing file that already holds data gives success with
// HeaderWritten::No.
Status HeadEmptyTraceLogFile(const fs::path& machineDir, const SessionInfo& session, std::uint32_t fileNumber,
                             std::uint64_t startTime, HeaderWritten* written) {
    *written = HeaderWritten::No;
    const std::string name = LogFileOfNumber(session.logFileName, session.logFileMode, fileNumber);
    bool wrote = false;
    Status status =
        WriteHeaderIfEmpty(machineDir, session, name, fileNumber, startTime, FileAccess::CreateNew, &wrote);
    if (status == kSuccess) {
        *written = HeaderWritten::IntoNewFile;
        return kSuccess;
    }
    if (status != kErrorFileExists)
        return status;
    status = WriteHeaderIfEmpty(machineDir, session, name, fileNumber, startTime, FileAccess::Update, &wrote);
    if (wrote)
        *written = HeaderWritten::IntoEmptyFile;
    return status;
}

// Nanoseconds of a clock that does not jump when the system time is set. Only the difference of
// two readings means anything, which is how FlushIfDue uses them.
std::int64_t SteadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SessionLog::SessionLog(fs::path machineDir, const SessionInfo& session, LogState state)
    : machineDir_(std::move(machineDir)), session_(session), state_(std::move(state)) {
    bufferBytes_ = session_.statistics.bufferSize * 1024;
    // The maximum size counts megabytes unless the mode says kilobytes: 100 is 104,857,600 or
    // 102,400 bytes. WriteToFile takes 0 as no limit for sequential and numbered files.
    const std::uint64_t unit = (session_.logFileMode & kEventTraceUseKbytesForSize) ? 1024 : 1024 * 1024;
    maximumBytes_ = static_cast<std::uint64_t>(session_.maximumFileSize) * unit;
    headerBytes_ = TraceLogHeaderSize(session_.name);
    buffer_.assign(bufferBytes_, '\0');
    // Records carried over go behind the space kept for the buffer header, which WriteToFile fills
    // in later; the copy is capped at the room there is.
    const std::size_t pending =
        std::min<std::size_t>(state_.pending.size(), bufferBytes_ - kBufferHeaderSize);
    std::memcpy(buffer_.data() + kBufferHeaderSize, state_.pending.data(), pending);
    used_ = kBufferHeaderSize + pending;
    // From here on the waiting records live in buffer_ alone; State copies them out again.
    state_.pending.clear();
}

void SessionLog::Log(std::string_view recordTemplate, std::uint8_t level, std::uint64_t time) {
    if (state_.full) {
        ++state_.eventsLost;
        return;
    }
    if (used_ + recordTemplate.size() > bufferBytes_) {
        Emit();
        // Emit may have found a sequential file at its maximum size; this event is then lost like
        // those after it.
        if (state_.full) {
            ++state_.eventsLost;
            return;
        }
    }
    // The flush time runs from the oldest waiting record, so later ones do not put it off.
    if (state_.pendingEvents == 0)
        state_.pendingSince = SteadyNow();
    char* record = buffer_.data() + used_;
    std::memcpy(record, recordTemplate.data(), recordTemplate.size());
    // The template is copied first and then completed in place with what differs per event. An
    // event turned away above uses up no sequence number.
    FillTraceRecord(record, level, time, ++state_.sequence);
    used_ += recordTemplate.size();
    ++state_.pendingEvents;
}

void SessionLog::Flush() {
    // An empty buffer is neither written nor counted.
    if (state_.pendingEvents > 0)
        Emit();
}

// now has to come from SteadyNow, like pendingSince. The timer counts seconds, 0 turning it off;
// it is widened before the multiplication because 5 seconds in nanoseconds already exceed 32 bits.
void SessionLog::FlushIfDue(std::int64_t now) {
    if (session_.flushTimer > 0 && state_.pendingEvents > 0 &&
        now - state_.pendingSince >= static_cast<std::int64_t>(session_.flushTimer) * 1000000000)
        Emit();
}

// Changes nothing in the running log: the copy gets the buffer's records without the space for the
// header.
LogState SessionLog::State() const {
    LogState state = state_;
    state.pending.assign(buffer_, kBufferHeaderSize, used_ - kBufferHeaderSize);
    return state;
}

void SessionLog::Emit() {
    const std::uint32_t events = state_.pendingEvents;
    // Counted before the write, because WriteToFile puts this number into the buffer's header;
    // lost buffers therefore use up a number too.
    ++state_.buffers;
    const std::uint32_t mode = session_.logFileMode;
    if (session_.logFileName.empty()) {
        if (mode & kEventTraceKdFilterMode)
            ++state_.buffersWritten; // to the kernel debugger
        else if (mode & kEventTraceRealTimeMode)
            ++state_.realTimeBuffersLost; // no consumer reads it
    } else if (WriteToFile()) {
        ++state_.buffersWritten;
    } else {
        // The events in the buffer were accepted by Log earlier, so they are added to the lost
        // ones only now.
        ++state_.logBuffersLost;
        state_.eventsLost += events;
    }
    // The buffer starts afresh whether it was written or lost; there is no second try.
    used_ = kBufferHeaderSize;
    state_.pendingEvents = 0;
}

bool SessionLog::OpenFile() {
    if (file_.Valid())
        return true;
    const std::string name = LogFileOfNumber(session_.logFileName, session_.logFileMode, state_.fileNumber);
    // A log file removed while the session runs is not made again: a file without its header would be no
    // log. Its buffers are lost, as on a disk that fails.
    if (OpenMachineFile(machineDir_, name, FileAccess::UpdateExisting, &file_) != kSuccess)
        return false;
    struct stat info {};
    if (::fstat(file_.Get(), &info) != 0) {
        // Left open, the file would pass the check at the top next time with a size that was never
        // read.
        file_.Reset();
        return false;
    }
    // Read once on opening; after that WriteToFile keeps it up to date.
    fileSize_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool SessionLog::WriteToFile() {
    const std::uint32_t mode = session_.logFileMode;
    const auto recordBytes = static_cast<std::uint32_t>(used_ - kBufferHeaderSize);
    // OpenFile stands before the size tests because it loads fileSize_. A file holding only its
    // header takes a buffer even beyond the maximum; otherwise a small maximum would start a new
    // file for each buffer and never fill one.
    if ((mode & kEventTraceFileModeNewFile) && maximumBytes_ > 0 && OpenFile() &&
        fileSize_ + bufferBytes_ > maximumBytes_ && fileSize_ > headerBytes_) {
        // Closing makes the OpenFile below open the file of the new number and read its size.
        file_.Reset();
        ++state_.fileNumber;
        if (CreateTraceLogFile(machineDir_, session_, state_.fileNumber, state_.startTime) != kSuccess)
            return false;
    }
    if (!OpenFile())
        return false;
    std::uint64_t offset = fileSize_;
    if (mode & kEventTraceFileModeCircular) {
        const std::uint64_t room =
            maximumBytes_ > headerBytes_ ? (maximumBytes_ - headerBytes_) / bufferBytes_ : 0;
        // The ring has as many places as whole buffers fit behind the header. With a header of
        // 1000 bytes, buffers of 4096 and a maximum of 20000 there are 4, so after 5 written
        // buffers the next goes to place 1, at 5096. At least one place is assumed, which also
        // avoids a division by zero.
        offset = headerBytes_ + (state_.buffersWritten % std::max<std::uint64_t>(room, 1)) * bufferBytes_;
    } else if (!(mode & kEventTraceFileModeNewFile) && maximumBytes_ > 0 &&
               fileSize_ + bufferBytes_ > maximumBytes_) {
        // Returning false makes Emit count this buffer as lost; from now on Log only counts
        // events.
        state_.full = true; // sequential: logging stops at the maximum size
        return false;
    }
    PutBufferHeader(buffer_.data(), recordBytes, state_.buffers);
    // The whole buffer is written, so the rest is zeroed to keep records of an earlier round out
    // of the file.
    std::memset(buffer_.data() + used_, 0, bufferBytes_ - used_);
    // fileSize_ is still the size before this write, so cutting back to it removes a partly
    // appended buffer. If that fails too, the file is closed, and the next OpenFile reads its real
    // size.
    if (!WriteAllAt(file_.Get(), buffer_.data(), buffer_.size(), offset)) {
        // a disk that fills: the buffer is lost, and the file keeps only whole buffers
        if (::ftruncate(file_.Get(), static_cast<off_t>(fileSize_)) != 0)
            file_.Reset();
        return false;
    }
    // A ring overwriting an earlier place does not make the file longer, hence the larger of the
    // two.
    fileSize_ = std::max<std::uint64_t>(fileSize_, offset + bufferBytes_);
    return true;
}

} // namespace machine
