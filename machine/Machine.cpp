/*
 * Turns calls on a machine's folder into short database transactions, keeping nothing in the
 * object but the folder's path, so each call sees what other processes have committed. Key paths
 * are made relative before a transaction opens, so a bad path fails without touching the database.
 * Changes are made under a transaction opened without a read mode and last only if Commit is
 * reached; early returns and exceptions rely on that. Reads copy rows out first, and slower work
 * on host files or text mostly follows once the transaction has closed. Session starts, boots and
 * driven events are handed on to functions that take the folder.
 */
#include "machine/Machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Ansi.h"
#include "machine/Database.h"
#include "machine/Drivers.h"
#include "machine/MachineStore.h"
#include "machine/RegText.h"
#include "machine/RegistryRows.h"
#include "machine/SessionLog.h"
#include "machine/Sessions.h"
#include "machine/ShowJson.h"
#include "machine/StateRows.h"
#include "machine/UniqueFd.h"
#include "machine/WindowsPaths.h"

namespace machine {

namespace fs = std::filesystem;

// X64 leaves the switch for the final return, which also gives any value outside the enumeration a
// name. With no default label, a compiler can still warn when a new enumerator is not handled.
std::string ArchitectureName(Architecture architecture) {
    switch (architecture) {
    case Architecture::X86:
        return "x86";
    case Architecture::Ia64:
        return "ia64";
    case Architecture::X64:
        break;
    }
    return "x64";
}

// The match is exact and case-sensitive: "x64" is found, while "X64" and the empty string give
// nothing.
std::optional<Architecture> ArchitectureFromName(std::string_view name) {
    if (name == "x86")
        return Architecture::X86;
    if (name == "x64")
        return Architecture::X64;
    if (name == "ia64")
        return Architecture::Ia64;
    return std::nullopt;
}

// Stores one byte per character and then a terminating zero, which counts in the data's size: "ab"
// becomes 61 62 00, and an empty text becomes the single byte 00.
RegValue RegString(std::string_view text) {
    RegValue value{kRegSz, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    return value;
}

// Lays the bytes out lowest first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
RegValue RegDword(std::uint32_t dword) {
    return {kRegDword,
            {static_cast<std::uint8_t>(dword), static_cast<std::uint8_t>(dword >> 8),
             static_cast<std::uint8_t>(dword >> 16), static_cast<std::uint8_t>(dword >> 24)}};
}

bool IsFaultCall(std::string_view call) {
    return std::find(std::begin(kFaultCalls), std::end(kFaultCalls), call) != std::end(kFaultCalls);
}

namespace {

// Lets the public functions fail with one message on a path outside the hive. They call it before
// opening a transaction, so a bad path never takes a lock.
std::string RelativeOrThrow(std::string_view keyPath) {
    std::string relative;
    if (!RelativeKeyPath(keyPath, &relative))
        throw MachineError("not a registry key path below HKEY_LOCAL_MACHINE: " + std::string(keyPath));
    return relative;
}

// Throws at the first setting that does not fit, writing nothing, so callers must run it before
// they store the options.
void CheckOptions(const MachineOptions& options) {
    for (const auto& driver : options.drivers) {
        if (!IsDriverName(driver))
            throw MachineError("unknown driver: " + driver);
    }
    if (options.wow64 && options.architecture == Architecture::X86)
        throw MachineError("WOW64 needs 64-bit Windows (x64 or ia64)");
}

} // namespace

Machine Machine::Create(const fs::path& dir, const MachineOptions& options) {
    // Checked before anything is written, because WriteNewMachine resets a machine already in the
    // folder: a misspelt driver name must not cost the user the old one.
    CheckOptions(options);
    WriteNewMachine(dir, options);
    return Machine(dir, true);
}

// Reads the options only to make a folder without a usable machine throw here rather than at the
// first later call; the values are dropped, since Options reads them afresh each time.
Machine::Machine(fs::path dir) : dir_(std::move(dir)) {
    Transaction check(dir_, Transaction::Mode::Read);
    ReadOptions(check);
}

// For Create alone, which has just written the machine and needs no check. The unnamed bool serves
// only to tell this overload from the public one.
Machine::Machine(fs::path dir, bool) : dir_(std::move(dir)) {}

MachineOptions Machine::Options() const {
    Transaction t(dir_, Transaction::Mode::Read);
    return ReadOptions(t);
}

// Reading, changing and writing back the whole set of options happens in one write transaction, so
// a change another process makes to a different option cannot be overwritten with an old value.
void Machine::SetAdmin(bool admin) {
    Transaction t(dir_);
    MachineOptions options = ReadOptions(t);
    options.admin = admin;
    WriteOptions(t, options);
    t.Commit();
}

void Machine::SetDrivers(const std::vector<std::string>& drivers) {
    Transaction t(dir_);
    MachineOptions options = ReadOptions(t);
    options.drivers = drivers;
    // Checks the new list together with the stored architecture and WOW64 setting. A throw here
    // leaves before WriteOptions, so the old list stays.
    CheckOptions(options);
    WriteOptions(t, options);
    t.Commit();
}

bool Machine::KeyExists(std::string_view keyPath) const {
    const std::string relative = RelativeOrThrow(keyPath);
    Transaction t(dir_, Transaction::Mode::Read);
    return FindKey(t, relative).has_value();
}

std::optional<std::uint64_t> Machine::KeyWriteTime(std::string_view keyPath) const {
    const std::string relative = RelativeOrThrow(keyPath);
    Transaction t(dir_, Transaction::Mode::Read);
    const std::optional<KeyId> key = FindKey(t, relative);
    if (!key)
        return std::nullopt;
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // namespace's function. A key without a recorded time gives 0, so that an empty result means
    // only that the key is missing.
    return machine::KeyWriteTime(t, *key).value_or(0);
}

// A missing key and a missing value both give nothing; a caller that must tell them apart has to
// ask KeyExists as well.
std::optional<RegValue> Machine::Value(std::string_view keyPath, std::string_view name) const {
    const std::string relative = RelativeOrThrow(keyPath);
    Transaction t(dir_, Transaction::Mode::Read);
    const auto key = FindKey(t, relative);
    return key ? FindValue(t, *key, name) : std::nullopt;
}

void Machine::SetValue(std::string_view keyPath, std::string_view name, const RegValue& value) {
    const std::string relative = RelativeOrThrow(keyPath);
    // Both limits are tested before the transaction opens, the key path's first, so an oversized
    // name or value does not leave a newly created key behind.
    for (const std::string& beyond :
         {KeyPathBeyondLimits(relative), ValueBeyondLimits(name, value.data.size())}) {
        if (!beyond.empty())
            throw MachineError(beyond + ": Windows refuses it (status 87)");
    }
    Transaction t(dir_);
    machine::SetValue(t, CreateKey(t, relative), name, value);
    t.Commit();
}

bool Machine::DeleteValue(std::string_view keyPath, std::string_view name) {
    const std::string relative = RelativeOrThrow(keyPath);
    Transaction t(dir_);
    const auto key = FindKey(t, relative);
    // Either a missing key or a missing value leaves without Commit, so a call that finds nothing
    // to delete changes nothing.
    if (!key || !machine::DeleteValue(t, *key, name))
        return false;
    t.Commit();
    return true;
}

bool Machine::DeleteKeyTree(std::string_view keyPath) {
    const std::string relative = RelativeOrThrow(keyPath);
    Transaction t(dir_);
    if (!DeleteTree(t, relative))
        return false;
    t.Commit();
    return true;
}

std::vector<std::string> Machine::Subkeys(std::string_view keyPath) const {
    const std::string relative = RelativeOrThrow(keyPath);
    Transaction t(dir_, Transaction::Mode::Read);
    std::vector<std::string> names;
    const std::optional<KeyId> key = FindKey(t, relative);
    if (!key)
        return names;
    // Sorting by the folded name gives the order without letter case, while the name returned
    // keeps its stored case.
    Query query(t.Db(), "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded");
    query.Bind(1, *key);
    while (query.Step())
        names.push_back(query.Blob(0));
    return names;
}

std::vector<std::string> Machine::Keys() const {
    Transaction t(dir_, Transaction::Mode::Read);
    std::vector<std::string> keys;
    for (const RegKey& key : ReadKeys(t, "", false))
        keys.push_back(std::string(kRootKeyName) + "\\" + key.path);
    return keys;
}

std::optional<std::string> Machine::ExportRegistry(std::string_view keyPath, RegFormat format,
                                                   bool asFile) const {
    const std::string relative = RelativeOrThrow(keyPath);
    // Filled inside the block below and used after it, so the read transaction is closed before
    // the text is built and converted.
    std::vector<RegKey> keys;
    {
        Transaction t(dir_, Transaction::Mode::Read);
        if (!FindKey(t, relative))
            return std::nullopt;
        keys = ReadKeys(t, relative, true);
    }
    // the root is written only for its values, as regedit does
    if (!keys.empty() && keys.front().path.empty() && keys.front().values.empty())
        keys.erase(keys.begin());
    const std::string text = RegTextOf(keys, format, asFile ? "\r\n" : "\n");
    if (asFile)
        return RegFileBytes(text, format);
    return format == RegFormat::Regedit5 ? core::AnsiToUtf8(text) : text;
}

void Machine::ImportRegistry(std::string_view bytes, const std::string& fileName, bool view32) {
    // The whole text is parsed before the write transaction opens, so a syntax error on the last
    // line changes nothing and a long parse does not hold up other writers.
    std::vector<RegTextStep> steps = ReadRegText(bytes, fileName);
    // Rewrites the key of each step, deletions included, so that a 32-bit view's file removes keys
    // from the same place it would add them.
    if (view32) {
        for (auto& step : steps)
            step.key = Wow64KeyPath(step.key);
    }
    Transaction t(dir_);
    KeyCache keys; // a file's keys mostly follow one another down a tree
    for (const auto& step : steps) {
        switch (step.kind) {
        case RegTextStep::Kind::CreateKey:
            keys.CreateKey(t, step.key);
            break;
        case RegTextStep::Kind::DeleteKey:
            // The result is ignored on purpose: deleting a key that is not there is no error in an
            // import.
            DeleteTree(t, step.key);
            // The cache may hold keys of the tree just deleted. Without this, a later step that
            // creates or sets something below the same path could use the id of a key that is
            // gone.
            keys.Forget();
            break;
        case RegTextStep::Kind::SetValue:
            machine::SetValue(t, keys.CreateKey(t, step.key), step.name, step.value);
            break;
        case RegTextStep::Kind::DeleteValue:
            // Looks the key up instead of creating it, so that deleting a value under a missing
            // key does not leave an empty key behind.
            if (const auto key = FindKey(t, step.key))
                machine::DeleteValue(t, *key, step.name);
            break;
        }
    }
    t.Commit();
}

namespace {

// Reads up to size more bytes onto bytes; false at an error.
bool ReadOn(int fd, std::string& bytes, std::size_t size) {
    // The string is grown to the full size first and cut to what arrived at the end. At an error
    // it keeps the grown size with unread zero bytes, so callers must discard it; errno is still
    // that of the failed read, which they put in their message.
    const std::size_t start = bytes.size();
    bytes.resize(start + size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + start + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        // The end of the file is no error: the string is just shorter than asked for.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(start + done);
    return true;
}

std::string ReadRegFile(const fs::path& file) {
    const std::string name = file.string();
    // Not blocking: a FIFO without a writer opens at once, and is then refused as not a regular file.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid())
        throw MachineError(name + ": cannot be read: " + std::strerror(errno));
    struct stat info {};
    // Asks about the open descriptor, not the path, so the type and size checked belong to the
    // very file read below, even if the path is replaced meanwhile.
    if (::fstat(fd.Get(), &info) != 0)
        throw MachineError(name + ": cannot be read: " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw MachineError(name + ": not a regular file");
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxRegFileSize)
        throw MachineError(name + ": larger than " + std::to_string(kMaxRegFileSize >> 20) +
                           " MB, more than a registry file holds");
    const auto size = static_cast<std::size_t>(info.st_size);
    constexpr std::size_t kFirst = 64 * 1024;
    std::string bytes;
    // Reads at most 64 KB to judge the header before the rest is loaded. A file of 200,000 bytes
    // gives 65,536 here and, if it passes, the remaining 134,464 below.
    if (!ReadOn(fd.Get(), bytes, std::min(size, kFirst)))
        throw MachineError(name + ": cannot be read: " + std::strerror(errno));
    if (!CanStartRegText(bytes))
        ReadRegText(bytes, name); // names the header's line and what it should be
    // At most the size it had: a file that grows meanwhile is read as it was.
    if (bytes.size() < size && !ReadOn(fd.Get(), bytes, size - bytes.size()))
        throw MachineError(name + ": cannot be read: " + std::strerror(errno));
    return bytes;
}

} // namespace

void Machine::ImportRegistryFile(const fs::path& file, bool view32) {
    ImportRegistry(ReadRegFile(file), file.string(), view32);
}

std::vector<SessionInfo> Machine::Sessions() const {
    Transaction t(dir_, Transaction::Mode::Read);
    return ReadSessions(t);
}

std::optional<SessionInfo> Machine::FindSession(std::string_view name) const {
    Transaction t(dir_, Transaction::Mode::Read);
    return FindSessionByName(t, name);
}

std::optional<Machine::LogFiles> Machine::SessionLogFiles(std::string_view name) const {
    std::optional<SessionInfo> session;
    std::uint32_t number = 0;
    {
        // Session and file number come from one snapshot, so the number belongs to this session's
        // log; the host's files are looked at only after it closes.
        Transaction t(dir_, Transaction::Mode::Read);
        session = FindSessionByName(t, name);
        if (!session || session->logFileName.empty())
            return std::nullopt;
        number = ReadLogState(t, session->handle).fileNumber;
    }
    // Gives nothing for a path that is refused, missing or not a regular file. The status is taken
    // without following links, so a symbolic link counts as absent.
    const auto sizeOf = [&](const std::string& file) -> std::optional<std::uint64_t> {
        fs::path host;
        std::error_code error;
        if (ResolveWindowsPath(dir_, file, &host) != kSuccess ||
            !fs::is_regular_file(fs::symlink_status(host, error)))
            return std::nullopt;
        const std::uintmax_t size = fs::file_size(host, error);
        return error ? std::nullopt : std::optional<std::uint64_t>(size);
    };
    LogFiles files;
    files.current = LogFileOfNumber(session->logFileName, session->logFileMode, number);
    files.size = sizeOf(files.current);
    if ((session->logFileMode & kEventTraceFileModeNewFile) != 0) {
        files.number = number;
        // Looks for each file of the series instead of trusting the number: at number 3 with the
        // second file deleted, the count is 2. The work grows with the length of the series.
        for (std::uint32_t i = 1; i <= number; ++i)
            files.count += sizeOf(LogFileOfNumber(session->logFileName, session->logFileMode, i)) ? 1 : 0;
    } else
        files.count = files.size ? 1 : 0;
    return files;
}

Status Machine::StartSession(std::string_view name, std::string_view logFile) {
    SessionInfo request;
    request.name = name;
    request.logFileName = logFile;
    request.logFileMode = logFile.empty() ? kEventTraceRealTimeMode : kEventTraceFileModeSequential;
    StartedSession started;
    {
        // The start is recorded and committed in its own block, so the transaction has ended when
        // FinishStart runs with the folder. A refusal by RecordStart returns before Commit and
        // leaves no record.
        Transaction t(dir_);
        if (const Status status = RecordStart(t, request, &started); status != kSuccess)
            return status;
        t.Commit();
    }
    return FinishStart(dir_, started);
}

Status Machine::StopSession(std::string_view name) {
    Transaction t(dir_);
    const Status status = machine::StopSession(t, name);
    // Commits only a stop that succeeded; any other status is passed on with the transaction
    // abandoned.
    if (status == kSuccess)
        t.Commit();
    return status;
}

Status Machine::Boot() {
    return BootMachine(dir_);
}

std::optional<BootRecord> Machine::LastBoot() const {
    Transaction t(dir_, Transaction::Mode::Read);
    return ReadLastBoot(t);
}

std::vector<std::string> Machine::LoadedDrivers() const {
    Transaction t(dir_, Transaction::Mode::Read);
    return machine::LoadedDrivers(t);
}

bool Machine::SetDriverLoaded(std::string_view name, bool loaded) {
    Transaction t(dir_);
    if (machine::SetDriverLoaded(t, name, loaded) != kSuccess)
        return false;
    t.Commit();
    return true;
}

DriveOutcome Machine::Drive(std::string_view name, std::uint64_t events, std::uint64_t seed) {
    return machine::Drive(dir_, name, events, seed);
}

// The check is a transaction opened and closed at once, so none is held while the file is read and
// the callbacks run, however long they take.
void Machine::ReadTraceLogFile(std::string_view windowsPath,
                               const std::function<void(const TraceLogHeaderInfo&)>& header,
                               const std::function<void(const TraceEvent&)>& event) const {
    { Transaction check(dir_, Transaction::Mode::Read); }
    const std::string name(windowsPath);
    fs::path host;
    std::error_code error;
    if (ResolveWindowsPath(dir_, windowsPath, &host) != kSuccess ||
        !fs::is_regular_file(fs::symlink_status(host, error)))
        throw MachineError(name + ": no such file on the machine");
    ReadTraceLog(host.string(), name, header, event);
}

std::vector<std::string> Machine::Files() const {
    { Transaction check(dir_, Transaction::Mode::Read); }
    return ListMachineFiles(dir_);
}

std::optional<fs::path> Machine::HostPath(std::string_view windowsPath) const {
    fs::path host;
    if (ResolveWindowsPath(dir_, windowsPath, &host) != kSuccess)
        return std::nullopt;
    return host;
}

void Machine::AddFault(const Fault& fault) {
    if (!IsFaultCall(fault.call))
        throw MachineError("not a call a fault can make fail: " + fault.call);
    // An absent number of times counts as 0 here and so passes the limit. Both counts are checked
    // before the transaction opens.
    if (fault.skip > kMaxFaultCount || fault.times.value_or(0) > kMaxFaultCount)
        throw MachineError("a fault's counts are at most " + std::to_string(kMaxFaultCount));
    Transaction t(dir_);
    machine::AddFault(t, fault);
    t.Commit();
}

void Machine::ClearFaults() {
    Transaction t(dir_);
    machine::ClearFaults(t);
    t.Commit();
}

std::vector<Fault> Machine::Faults() const {
    Transaction t(dir_, Transaction::Mode::Read);
    std::vector<Fault> faults;
    // Passes on only the fault of each row, moved out since the rows are temporary.
    for (auto& row : ReadFaults(t))
        faults.push_back(std::move(row.fault));
    return faults;
}

void Machine::CopyTo(const fs::path& dest) const {
    std::error_code error;
    // An existing folder with anything in it is refused, and so is one that cannot be examined,
    // because is_empty answers false at an error. An empty regular file gets past this test but
    // fails at create_directories.
    if (fs::exists(fs::symlink_status(dest, error)) && !fs::is_empty(dest, error))
        throw MachineError(dest.string() + ": exists and is not an empty folder");
    fs::create_directories(dest, error);
    if (error)
        throw MachineError(dest.string() + ": cannot be created: " + error.message());
    {
        // The snapshot is complete before the drives are copied, and the transaction closes in
        // between, so files written during the copy can be newer than the database beside them.
        Transaction t(dir_, Transaction::Mode::Read);
        t.Db().BackupTo(dest / kDatabaseFileName);
    }
    for (fs::directory_iterator it(dir_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Takes only real folders named "drive_" and one more character, 7 in all, such as
        // drive_c. The database and its side files are left out, since BackupTo has already
        // written the copy's own.
        if (name.size() == 7 && name.starts_with("drive_") && it->is_directory() && !it->is_symlink()) {
            fs::copy(it->path(), dest / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                     error);
            if (error)
                throw MachineError((dest / name).string() + ": cannot be written: " + error.message());
        }
    }
    // A failed listing ends the loop just as reaching the end does; this tells the two apart, so a
    // partial copy is not taken for a whole one.
    if (error)
        throw MachineError(dir_.string() + ": cannot be read: " + error.message());
}

std::string Machine::ShowJson() const {
    MachineOptions options;
    std::vector<RegKey> keys;
    std::vector<std::string> loaded;
    std::vector<SessionInfo> sessions;
    std::vector<std::string> currentFiles; // the log file each session writes now
    // Found out under a read transaction first, so that showing a machine with nothing due never
    // opens a write transaction.
    bool due = false;
    {
        Transaction t(dir_, Transaction::Mode::Read);
        due = !SessionsWithDueBuffers(t, SteadyNow()).empty();
    }
    if (due) {
        // a buffer whose flush timer has come is written first, as Windows would have meanwhile
        Transaction t(dir_);
        FlushDueBuffers(t);
        t.Commit();
    }
    {
        // Options, drivers, keys and sessions come from this one snapshot, taken after the flush
        // has been committed, so they agree with each other and include what it wrote.
        Transaction t(dir_, Transaction::Mode::Read);
        options = ReadOptions(t);
        loaded = machine::LoadedDrivers(t);
        keys = ReadKeys(t, "", true);
        sessions = ReadSessions(t);
        for (const SessionInfo& session : sessions)
            currentFiles.push_back(LogFileOfNumber(session.logFileName, session.logFileMode,
                                                   ReadLogState(t, session.handle).fileNumber));
    }
    // Runs parallel to sessions by index, so each session must add exactly one entry: 0 stands in
    // for no log file, a refused path or a file whose size cannot be read.
    std::vector<std::uint64_t> fileSizes;
    for (const std::string& file : currentFiles) {
        fs::path host;
        std::error_code error;
        const auto size = file.empty() || ResolveWindowsPath(dir_, file, &host) != kSuccess
                              ? std::uintmax_t{0}
                              : fs::file_size(host, error);
        fileSizes.push_back(error ? 0 : size);
    }
    return ShowJsonText(options, loaded, keys, sessions, fileSizes, ListMachineFiles(dir_));
}

} // namespace machine
