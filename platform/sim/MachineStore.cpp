/*
 * Keeps the state of one simulated machine in a directory, as a JSON state file and a registry
 * text file, and serves it through transactions. A transaction locks the process-wide cache mutex,
 * then the directory's lock file, puts back a file left aside, and drops cached copies whose
 * generation count or file stamp no longer fits. Data and Reg return references into that cache,
 * Commit replaces the files marked as changed, and the destructor forgets uncommitted changes and
 * frees both locks. The JSON half checks each value it reads and, on a fault, parses the text
 * again to find the line to blame.
 */
#include "platform/sim/MachineStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/sim/Ansi.h"
#include "platform/sim/WindowsPaths.h"

namespace platform::sim {

namespace fs = std::filesystem;
using nlohmann::json;

// The match is exact, letter case included.
bool MachineData::HasDriver(std::string_view name) const {
    return std::find(options.drivers.begin(), options.drivers.end(), name) != options.drivers.end();
}

// ---------------------------------------------------------------------------------------------------------
// Files

namespace {

std::string Quote(const fs::path& path) {
    return path.string();
}

// Tells whether a file is still the one that was read, without reading it again: a replacement
// brings another inode, an edit in place another size or time. The default size of -1 fits no real
// file, so a stamp that was never filled in forces a new read.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t modified = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp StampOf(const struct stat& info) {
    // Seconds and nanoseconds are joined into one count, so 5 s and 7 ns become 5000000007 and two
    // writes within one second can still differ.
    return {info.st_dev, info.st_ino, info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// A failed stat gives an empty result, which is unequal to every stamp. A cached copy of a
// vanished file is therefore dropped, and the read that follows reports the error.
std::optional<FileStamp> StampOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return StampOf(info);
}

// The stamp comes from the open descriptor and before the first read, so it belongs to the very
// file the text comes from. A change made during the read leaves the older stamp behind and shows
// up at the next check.
std::string ReadWholeFile(const fs::path& path, FileStamp* stamp) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw MachineError(Quote(path) + ": cannot be read: " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) == 0)
        *stamp = StampOf(info);
    std::string text;
    // The size is only a hint for the reservation. The loop reads until read returns 0, so a file
    // that has grown since is still taken whole.
    text.reserve(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // close may overwrite errno, so the reason for the failure is saved first.
            const int error = errno;
            ::close(fd);
            throw MachineError(Quote(path) + ": cannot be read: " + std::strerror(error));
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Appends to the last name instead of adding a path component: "m/a" with ".old" gives "m/a.old".
// The result stays in the same directory, as a rename within one file system needs.
fs::path WithSuffix(const fs::path& path, const std::string& suffix) {
    return path.string() + suffix;
}

// Replaces the file at path by a new one, so that no reader (all read under the machine's lock) and no crash
// finds half a file: the new text is written beside it, the old file is moved aside, the new one takes its
// name, the old one goes. No rename lands on an existing file, which on ext4 would wait for the new file's
// data to reach the disk. A crash between the two renames leaves only the old file aside; RecoverFile puts it
// back.
void ReplaceFile(const fs::path& path, const std::string& text) {
    // The process id keeps the temporary files of two processes apart; O_TRUNC empties one left
    // behind by an earlier process with the same id.
    const fs::path temporary = WithSuffix(path, ".new." + std::to_string(::getpid()));
    const fs::path old = WithSuffix(path, ".old");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw MachineError(Quote(temporary) + ": cannot be written: " + std::strerror(errno));
    std::size_t done = 0;
    // write may take fewer bytes than it was given. With 10 bytes of text and a first write of 6,
    // the next one starts at offset 6 and asks for 4. An empty text skips the loop and gives an
    // empty file.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw MachineError(Quote(temporary) + ": cannot be written: " + std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    ::unlink(old.c_str());
    // On the first write of a file there is nothing to move aside and this rename fails, which is
    // no error. hadOld records whether a failure below has an old file to put back.
    const bool hadOld = ::rename(path.c_str(), old.c_str()) == 0;
    // close can report a write error that was held back until then, so it is checked before the
    // new file may take the name. If it fails, the second rename is not tried.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        if (hadOld)
            ::rename(old.c_str(), path.c_str());
        throw MachineError(Quote(path) + ": cannot be replaced: " + std::strerror(error));
    }
    ::unlink(old.c_str());
}

// After a crash between the two renames of ReplaceFile the file is aside: it takes its name again.
void RecoverFile(const fs::path& path) {
    // Call this only with the machine's lock held; otherwise it could act between the two renames
    // of a writer still at work. When there is no ".old" file either, the rename fails without
    // effect.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT)
        ::rename(WithSuffix(path, ".old").c_str(), path.c_str());
}

// Used before the lock is held, so a file that another process has just moved aside, or that a
// crash left there, also counts as present.
bool ExistsOrAside(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 || ::stat(WithSuffix(path, ".old").c_str(), &info) == 0;
}

// The returned descriptor is the lock: the caller owns it, and closing it lets the next process
// in. The call waits as long as another holder has the lock. O_CLOEXEC keeps a program started by
// this process from inheriting the descriptor and holding the lock longer.
int LockMachine(const fs::path& dir) {
    const fs::path lockPath = dir / kLockFileName;
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw MachineError(Quote(lockPath) + ": cannot be opened: " + std::strerror(errno));
    // A signal may end the wait early with EINTR; that is no failure, and the wait starts again.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            throw MachineError(Quote(lockPath) + ": cannot be locked: " + std::strerror(error));
        }
    }
    return fd;
}

// How many times each state file has been replaced; kept in the lock file as two decimal numbers.
struct Generations {
    std::uint64_t data = 0;
    std::uint64_t registry = 0;
};

// A newly created lock file is empty and gives 0 and 0, as does text that does not hold two
// numbers. The caller must hold the lock, or the numbers may change right after the read.
Generations ReadGenerations(int lockFd) {
    char text[64];
    // One byte of the buffer is kept free for the terminator that sscanf needs.
    const ssize_t n = ::pread(lockFd, text, sizeof text - 1, 0);
    Generations generations;
    if (n > 0) {
        text[n] = '\0';
        unsigned long long data = 0;
        unsigned long long registry = 0;
        if (std::sscanf(text, "%llu %llu", &data, &registry) == 2)
            generations = {data, registry};
    }
    return generations;
}

// Both numbers are padded to 20 digits, the length of the largest 64-bit value. Each text is
// therefore 42 bytes long and covers the one before it exactly, so the file needs no truncation.
void WriteGenerations(int lockFd, const Generations& generations, const fs::path& dir) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%020llu %020llu\n",
                                     static_cast<unsigned long long>(generations.data),
                                     static_cast<unsigned long long>(generations.registry));
    // A short write counts as a failure too, because half a line could be read back as other
    // numbers.
    if (::pwrite(lockFd, text, static_cast<std::size_t>(length), 0) != length)
        throw MachineError(Quote(dir / kLockFileName) + ": cannot be written: " + std::strerror(errno));
}

// The state this process read or wrote last, of the machine it used last.
struct Cache {
    std::mutex mutex; // held by a transaction for its whole life, taken before the machine's lock
    fs::path dir;
    // The counts the cached copies belong to; a different count in the lock file makes the
    // matching copy stale.
    Generations generations;
    FileStamp dataStamp;
    FileStamp registryStamp;
    // Empty means that the next use must read the file. The same holds for the registry below.
    std::optional<MachineData> data;
    std::optional<Registry> registry;
};

// The static is built on first use, even with several threads calling, and there is one for the
// whole process.
Cache& TheCache() {
    static Cache cache;
    return cache;
}

} // namespace

Transaction::Transaction(const fs::path& dir) : dir_(dir) {
    Cache& cache = TheCache();
    // Locked by hand, because the mutex stays held after the constructor returns and is released
    // by the destructor. A thread that already has a transaction open must not start a second one:
    // the mutex is not recursive and the thread would wait for itself.
    cache.mutex.lock();
    try {
        // Asked before LockMachine, which would otherwise create a lock file in a directory that
        // holds no machine.
        if (!ExistsOrAside(dir / kStateFileName)) {
            throw MachineError(Quote(dir) + " holds no machine (no " + kStateFileName +
                               "); create one with: brisquel-sim --machine " + Quote(dir) + " init");
        }
        lockFd_ = LockMachine(dir);
        RecoverFile(dir / kStateFileName);
        RecoverFile(dir / kRegistryFileName);
        const Generations generations = ReadGenerations(lockFd_);
        // The cache serves one machine at a time. Paths are compared as written, so another
        // spelling of the same directory only costs a new read.
        if (cache.dir != dir) {
            cache.dir = dir;
            cache.data.reset();
            cache.registry.reset();
        }
        // A commit by another process has raised its count in the lock file. Each file has its own
        // count, so a registry change does not cost a new parse of the state file.
        if (generations.data != cache.generations.data)
            cache.data.reset();
        if (generations.registry != cache.generations.registry)
            cache.registry.reset();
        cache.generations = generations;
        Data(); // a damaged state file stops every use of the machine, not only the uses that need it
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the lock and the
        // mutex are given back here.
        if (lockFd_ >= 0)
            ::close(lockFd_);
        cache.mutex.unlock();
        throw;
    }
}

Transaction::~Transaction() {
    Cache& cache = TheCache();
    // Callers change the cached object itself, so the only way to undo uncommitted changes is to
    // discard it. Commit clears the flags, which is why committed copies stay in the cache.
    if (dataChanged_)
        cache.data.reset(); // changes that were not committed
    if (registryChanged_)
        cache.registry.reset();
    ::close(lockFd_); // closing the only descriptor of the lock file releases the lock
    cache.mutex.unlock();
}

// The reference points into the cache and may be used only while this transaction lives. Changes
// made through it reach the disk only if dataChanged_ is set when Commit runs.
MachineData& Transaction::Data() {
    Cache& cache = TheCache();
    const fs::path path = dir_ / kStateFileName;
    // The stamp is compared once per transaction. A later check could discard a copy the caller
    // has already changed and leave its reference dangling.
    if (!dataChecked_ && cache.data && StampOf(path) != cache.dataStamp)
        cache.data.reset(); // changed by hand
    dataChecked_ = true;
    if (!cache.data) {
        FileStamp stamp;
        const std::string text = ReadWholeFile(path, &stamp);
        // The cache is filled only after the text has been parsed, so a damaged file leaves it
        // empty and the next use tries again.
        cache.data = MachineDataFromJson(text, path.string());
        cache.dataStamp = stamp;
    }
    return *cache.data;
}

// Works like Data, but the constructor does not call it: the registry file is parsed only when a
// transaction asks for it and no valid copy is cached.
Registry& Transaction::Reg() {
    Cache& cache = TheCache();
    const fs::path path = dir_ / kRegistryFileName;
    if (!registryChecked_ && cache.registry && StampOf(path) != cache.registryStamp)
        cache.registry.reset();
    registryChecked_ = true;
    if (!cache.registry) {
        FileStamp stamp;
        const std::string text = ReadWholeFile(path, &stamp);
        cache.registry = Registry::FromText(text, path.string());
        cache.registryStamp = stamp;
    }
    return *cache.registry;
}

// The registry goes first, then the state file. Each is replaced on its own, so a failure with the
// second does not take back the first.
void Transaction::Commit() {
    Cache& cache = TheCache();
    try {
        // the generation goes up before the file is replaced: a reader never keeps a copy older than the file
        if (registryChanged_ && cache.registry) {
            // If the process stops between this step and the replacement, the raised count only
            // makes other processes read an unchanged file once more.
            ++cache.generations.registry;
            WriteGenerations(lockFd_, cache.generations, dir_);
            const fs::path path = dir_ / kRegistryFileName;
            ReplaceFile(path, cache.registry->ToText());
            // With the new stamp the next transaction recognises this process's own write and
            // keeps the copy. If the stat fails, the default stamp fits no file and forces a read.
            cache.registryStamp = StampOf(path).value_or(FileStamp{});
        }
        registryChanged_ = false;
        if (dataChanged_ && cache.data) {
            ++cache.generations.data;
            WriteGenerations(lockFd_, cache.generations, dir_);
            const fs::path path = dir_ / kStateFileName;
            ReplaceFile(path, MachineDataToJson(*cache.data));
            cache.dataStamp = StampOf(path).value_or(FileStamp{});
        }
        dataChanged_ = false;
    } catch (...) {
        // After a failure it is not known which copy agrees with the disk, so both are dropped and
        // later uses read the files.
        cache.data.reset();
        cache.registry.reset();
        throw;
    }
}

// Does not go through Transaction, since that requires an existing state file. It takes the mutex
// and the lock in the same order, though, and so must not be called by a thread that has a
// transaction open.
void WriteNewMachine(const fs::path& dir, const MachineData& data, const Registry& registry) {
    Cache& cache = TheCache();
    std::lock_guard guard(cache.mutex);
    std::error_code error;
    fs::create_directories(dir, error);
    if (error)
        throw MachineError(Quote(dir) + ": cannot be created: " + error.message());
    const int fd = LockMachine(dir);
    cache.data.reset();
    cache.registry.reset();
    try {
        // The counts go on from those in an existing lock file, for example from 4 and 7 to 5 and
        // 8. Starting again could repeat a count for which another process still has a copy of the
        // former machine.
        Generations generations = ReadGenerations(fd);
        ++generations.data;
        ++generations.registry;
        WriteGenerations(fd, generations, dir);
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // Takes names of exactly "drive_" and one small letter: "drive_c" is removed,
            // "drive_C" and "drive_cd" stay. is_directory follows symbolic links, so links are
            // excluded separately and stay in place.
            if (name.size() == 7 && name.starts_with("drive_") && name[6] >= 'a' && name[6] <= 'z' &&
                entry.is_directory() && !entry.is_symlink())
                fs::remove_all(entry.path());
        }
        fs::create_directories(dir / "drive_c" / "Program Files" / "Harlune" / "Brisquel");
        ReplaceFile(dir / kRegistryFileName, registry.ToText());
        // The state file comes last because its presence is what makes a directory count as a
        // machine. A setup in a new directory that stops earlier leaves none.
        ReplaceFile(dir / kStateFileName, MachineDataToJson(data));
    } catch (const fs::filesystem_error& e) {
        ::close(fd);
        throw MachineError(Quote(dir) + ": cannot be set up: " + e.code().message());
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

// ---------------------------------------------------------------------------------------------------------
// Where a JSON value begins: the parser reads through an iterator that reports how far it has come.

namespace {

// Each copy carries a pointer to the same counter, so the position is reported no matter which
// copy the parser moves. The counter must outlive them all.
class CountingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    CountingIterator(const char* at, const char* begin, std::size_t* consumed)
        : at_(at), begin_(begin), consumed_(consumed) {}
    reference operator*() const { return *at_; }
    // The count is the number of characters stepped past, so it is 3 once "abc" has been read.
    CountingIterator& operator++() {
        ++at_;
        *consumed_ = static_cast<std::size_t>(at_ - begin_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.at_ == b.at_; }

private:
    const char* at_ = nullptr;
    const char* begin_ = nullptr;
    std::size_t* consumed_ = nullptr;
};

// Follows the parse with a stack of open objects and arrays, from which the path of the current
// value can be built at each moment. When that path equals the target, the line is kept.
class LineFinder : public nlohmann::json_sax<json> {
public:
    LineFinder(const std::string& text, std::string target, const std::size_t* consumed)
        : text_(text), target_(std::move(target)), consumed_(consumed) {}

    // 0 means that no value with the target path was met.
    int line() const { return line_; }

    // The values themselves do not matter here, only where they stand; returning true lets the
    // parser go on.
    bool null() override { return Scalar(); }
    bool boolean(bool) override { return Scalar(); }
    bool number_integer(number_integer_t) override { return Scalar(); }
    bool number_unsigned(number_unsigned_t) override { return Scalar(); }
    bool number_float(number_float_t, const string_t&) override { return Scalar(); }
    bool string(string_t&) override { return Scalar(); }
    bool binary(binary_t&) override { return Scalar(); }
    bool start_object(std::size_t) override {
        // Begin must come before the push: the stack then still describes the parent, and Path
        // names the object that is starting, not something inside it.
        Begin();
        frames_.push_back({false, {}, 0, 0});
        return true;
    }
    bool key(string_t& key) override {
        frames_.back().key = key;
        // Taken before the value is read. A member is reported at the line of its key, even if its
        // value starts further down.
        frames_.back().keyLine = LineNow();
        return true;
    }
    bool end_object() override {
        // The finished object leaves the stack first, so that End advances the index of the array
        // around it.
        frames_.pop_back();
        End();
        return true;
    }
    bool start_array(std::size_t) override {
        Begin();
        frames_.push_back({true, {}, 0, 0});
        return true;
    }
    bool end_array() override {
        frames_.pop_back();
        End();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // One open object or array. An array uses index, the position of its current element; an
    // object uses key and keyLine, those of its current member.
    struct Frame {
        bool array;
        std::string key;
        std::size_t index;
        int keyLine;
    };

    int LineNow() const {
        const std::size_t end = std::min(*consumed_, text_.size());
        return 1 + static_cast<int>(
                       std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    }

    // Builds a JSON pointer, in which "~" and "/" within a key are written "~0" and "~1". Key
    // "a/b" in element 2 of array "x" gives "/x/2/a~1b"; the root gives an empty text.
    std::string Path() const {
        std::string path;
        for (const auto& frame : frames_) {
            path += '/';
            if (frame.array) {
                path += std::to_string(frame.index);
            } else {
                for (const char c : frame.key) {
                    if (c == '~')
                        path += "~0";
                    else if (c == '/')
                        path += "~1";
                    else
                        path += c;
                }
            }
        }
        return path;
    }

    void Begin() {
        if (line_ == 0 && Path() == target_)
            line_ = frames_.empty() ? 1 : frames_.back().array ? LineNow() : frames_.back().keyLine;
    }
    // Only arrays need a step forward; in an object the next key replaces the old one. After the
    // root value the stack is empty and nothing happens.
    void End() {
        if (!frames_.empty() && frames_.back().array)
            ++frames_.back().index;
    }
    bool Scalar() {
        Begin();
        End();
        return true;
    }

    const std::string& text_;
    std::string target_;
    const std::size_t* consumed_;
    std::vector<Frame> frames_;
    int line_ = 0;
};

} // namespace

// The pointer has the form Path builds, such as "/sessions/0/name", and 0 is returned when nothing
// matches. For a text whose second line is "format": 2, the pointer "/format" gives 2.
int LineOfJsonValue(const std::string& text, const std::string& pointer) {
    std::size_t consumed = 0;
    LineFinder finder(text, pointer, &consumed);
    const char* begin = text.data();
    json::sax_parse(CountingIterator(begin, begin, &consumed),
                    CountingIterator(begin + text.size(), begin, &consumed), &finder);
    return finder.line();
}

// ---------------------------------------------------------------------------------------------------------
// machine.json

namespace {

constexpr int kFormat = 1;

// The state file keeps the handle, the listing of ShowJsonText leaves it out. Texts go through
// AnsiToUtf8 because the JSON library refuses to write strings that are not UTF-8.
json SessionToJson(const SessionInfo& session, bool withHandle) {
    json providers = json::array();
    for (const auto& provider : session.providers) {
        providers.push_back(
            {{"guid", GuidToString(provider.guid)}, {"level", provider.level}, {"flags", provider.flags}});
    }
    json out = {{"name", AnsiToUtf8(session.name)},   {"logFileName", AnsiToUtf8(session.logFileName)},
                {"logFileMode", session.logFileMode}, {"maximumFileSize", session.maximumFileSize},
                {"flushTimer", session.flushTimer},   {"bufferSize", session.bufferSize},
                {"enableFlags", session.enableFlags}, {"providers", std::move(providers)}};
    if (withHandle)
        out["handle"] = session.handle;
    return out;
}

json WindowsToJson(const MachineOptions& options) {
    return {{"major", options.windowsMajor},
            {"minor", options.windowsMinor},
            {"architecture", ArchitectureName(options.architecture)},
            {"wow64", options.wow64},
            {"admin", options.admin}};
}

// Reads machine.json with every value checked; a fault names the file and the line of the value.
class StateReader {
public:
    StateReader(const std::string& text, const std::string& fileName) : text_(text), fileName_(fileName) {}

    // Each Expect throws when its condition fails, so the lines after it may rely on the type just
    // checked. Members with unknown names are ignored.
    MachineData Read() {
        json root;
        try {
            root = json::parse(text_);
        } catch (const json::parse_error& e) {
            const std::size_t end = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text_.size());
            const int line = 1 + static_cast<int>(std::count(
                                     text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
            throw MachineError(fileName_ + " line " + std::to_string(line) + ": not valid JSON");
        }
        Expect(root.is_object(), "", "the file must hold one JSON object");
        MachineData data;
        const json& format = Member(root, "", "format");
        // The type is tested first, as get would throw its own error on a text. A value of 1.0 is
        // a floating-point number to the parser and is refused.
        Expect(format.is_number_integer() && format.get<long long>() == kFormat, "/format",
               "\"format\" must be " + std::to_string(kFormat));
        const json& windows = Member(root, "", "windows");
        Expect(windows.is_object(), "/windows", "\"windows\" must be an object");
        data.options.windowsMajor = U32(Member(windows, "/windows", "major"), "/windows/major");
        data.options.windowsMinor = U32(Member(windows, "/windows", "minor"), "/windows/minor");
        const json& architecture = Member(windows, "/windows", "architecture");
        // A value that is no text is treated like an unknown name, so one message covers both.
        const auto arch =
            architecture.is_string() ? ArchitectureFromName(architecture.get<std::string>()) : std::nullopt;
        Expect(arch.has_value(), "/windows/architecture",
               "\"architecture\" must be \"x86\", \"x64\" or \"ia64\"");
        data.options.architecture = *arch;
        data.options.wow64 = Bool(Member(windows, "/windows", "wow64"), "/windows/wow64");
        data.options.admin = Bool(Member(windows, "/windows", "admin"), "/windows/admin");

        const json& drivers = Member(root, "", "drivers");
        Expect(drivers.is_array(), "/drivers", "\"drivers\" must be an array");
        // Drivers come from the file alone, whatever the options start with.
        data.options.drivers.clear();
        for (std::size_t i = 0; i < drivers.size(); ++i) {
            const std::string at = "/drivers/" + std::to_string(i);
            const json& driver = drivers[i];
            const bool known =
                driver.is_string() && std::find(std::begin(kDriverNames), std::end(kDriverNames),
                                                driver.get<std::string>()) != std::end(kDriverNames);
            Expect(known, at, "a driver must be \"orvalund\", \"kvel\" or \"torsey\"");
            data.options.drivers.push_back(driver.get<std::string>());
        }

        const json& nextHandle = Member(root, "", "nextHandle");
        // The library stores a whole number without a minus sign as unsigned, so this test also
        // refuses negative numbers and fractions.
        Expect(nextHandle.is_number_unsigned() && nextHandle.get<std::uint64_t>() >= 2, "/nextHandle",
               "\"nextHandle\" must be a number of at least 2");
        data.nextHandle = nextHandle.get<std::uint64_t>();

        const json& sessions = Member(root, "", "sessions");
        Expect(sessions.is_array(), "/sessions", "\"sessions\" must be an array");
        // Each session is checked against those already in the list, so of two that clash the
        // later one is blamed.
        for (std::size_t i = 0; i < sessions.size(); ++i)
            data.sessions.push_back(
                ReadSession(sessions[i], "/sessions/" + std::to_string(i), data.sessions));

        const json& faults = Member(root, "", "faults");
        Expect(faults.is_array(), "/faults", "\"faults\" must be an array");
        for (std::size_t i = 0; i < faults.size(); ++i)
            data.faults.push_back(ReadFault(faults[i], "/faults/" + std::to_string(i)));
        return data;
    }

private:
    [[noreturn]] void Fail(const std::string& pointer, const std::string& what) const {
        const int line = std::max(1, LineOfJsonValue(text_, pointer));
        throw MachineError(fileName_ + " line " + std::to_string(line) + ": " + what);
    }
    void Expect(bool condition, const std::string& pointer, const std::string& what) const {
        if (!condition)
            Fail(pointer, what);
    }
    // The pointer names the object that should hold the member, since a missing member has no line
    // of its own. The result refers into the parsed tree and lives as long as that.
    const json& Member(const json& object, const std::string& pointer, const char* name) const {
        const auto it = object.find(name);
        if (it == object.end())
            Fail(pointer, std::string("\"") + name + "\" is missing");
        return *it;
    }
    // Refuses -1, 1.5 and 4294967296 instead of wrapping or rounding them into range.
    std::uint32_t U32(const json& value, const std::string& pointer) const {
        Expect(value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFu, pointer,
               "expected a number from 0 to 4294967295");
        return value.get<std::uint32_t>();
    }
    std::uint64_t U64(const json& value, const std::string& pointer) const {
        Expect(value.is_number_unsigned(), pointer, "expected a number of 0 or more");
        return value.get<std::uint64_t>();
    }
    bool Bool(const json& value, const std::string& pointer) const {
        Expect(value.is_boolean(), pointer, "expected true or false");
        return value.get<bool>();
    }
    // Returns the single-byte form the program works with: an "é" of two bytes in the file becomes
    // the one byte E9.
    std::string Text(const json& value, const std::string& pointer) const {
        Expect(value.is_string(), pointer, "expected a text");
        const auto ansi = Utf8ToAnsi(value.get<std::string>());
        Expect(ansi.has_value(), pointer, "the text holds a character outside Windows code page 1252");
        return *ansi;
    }

    SessionInfo ReadSession(const json& value, const std::string& at,
                            const std::vector<SessionInfo>& before) const {
        Expect(value.is_object(), at, "a session must be an object");
        SessionInfo session;
        session.name = Text(Member(value, at, "name"), at + "/name");
        Expect(!session.name.empty(), at + "/name", "a session name must not be empty");
        // Names are compared after FoldCase on both sides, while the session keeps its name as
        // spelled in the file.
        for (const auto& other : before)
            Expect(FoldCase(other.name) != FoldCase(session.name), at + "/name",
                   "a second session of this name");
        session.handle = U64(Member(value, at, "handle"), at + "/handle");
        Expect(session.handle != 0, at + "/handle", "a session handle must not be 0");
        for (const auto& other : before)
            Expect(other.handle != session.handle, at + "/handle", "a second session with this handle");
        session.logFileName = Text(Member(value, at, "logFileName"), at + "/logFileName");
        session.logFileMode = U32(Member(value, at, "logFileMode"), at + "/logFileMode");
        session.maximumFileSize = U32(Member(value, at, "maximumFileSize"), at + "/maximumFileSize");
        session.flushTimer = U32(Member(value, at, "flushTimer"), at + "/flushTimer");
        session.bufferSize = U32(Member(value, at, "bufferSize"), at + "/bufferSize");
        session.enableFlags = U32(Member(value, at, "enableFlags"), at + "/enableFlags");
        const std::string providersAt = at + "/providers";
        const json& providers = Member(value, at, "providers");
        Expect(providers.is_array(), providersAt, "\"providers\" must be an array");
        for (std::size_t i = 0; i < providers.size(); ++i) {
            const std::string pAt = providersAt + "/" + std::to_string(i);
            const json& p = providers[i];
            Expect(p.is_object(), pAt, "a provider must be an object");
            const json& guidText = Member(p, pAt, "guid");
            const auto guid =
                guidText.is_string() ? GuidFromString(guidText.get<std::string>()) : std::nullopt;
            Expect(guid.has_value(), pAt + "/guid",
                   "expected a GUID such as \"E780CD10-DAAE-4CA0-A080-65371D9A8B4C\"");
            // The parsed GUIDs are compared, not their texts, so a different spelling of the same
            // GUID is still found.
            for (const auto& other : session.providers)
                Expect(other.guid != *guid, pAt + "/guid", "this provider is listed twice");
            session.providers.push_back({*guid, U32(Member(p, pAt, "level"), pAt + "/level"),
                                         U32(Member(p, pAt, "flags"), pAt + "/flags")});
        }
        return session;
    }

    Fault ReadFault(const json& value, const std::string& at) const {
        Expect(value.is_object(), at, "a fault must be an object");
        Fault fault;
        const json& call = Member(value, at, "call");
        Expect(call.is_string() && IsFaultCall(call.get<std::string>()), at + "/call",
               "not a call a fault can make fail");
        fault.call = call.get<std::string>();
        fault.status = U32(Member(value, at, "status"), at + "/status");
        fault.match = Text(Member(value, at, "match"), at + "/match");
        fault.skip = U64(Member(value, at, "skip"), at + "/skip");
        const json& times = Member(value, at, "times");
        // The member must be present, but may be null; times then stays unset, and
        // MachineDataToJson writes it as null again.
        if (!times.is_null())
            fault.times = U64(times, at + "/times");
        fault.seen = U64(Member(value, at, "seen"), at + "/seen");
        return fault;
    }

    // Both texts are held by reference and must outlive the reader; MachineDataFromJson uses it
    // within a single expression.
    const std::string& text_;
    const std::string& fileName_;
};

} // namespace

// Writes the members StateReader requires. One added to the reader must be added here too, or the
// next read of a file written here fails with "is missing".
std::string MachineDataToJson(const MachineData& data) {
    json sessions = json::array();
    for (const auto& session : data.sessions)
        sessions.push_back(SessionToJson(session, true));
    json faults = json::array();
    for (const auto& fault : data.faults) {
        faults.push_back({{"call", fault.call},
                          {"status", fault.status},
                          {"match", AnsiToUtf8(fault.match)},
                          {"skip", fault.skip},
                          {"times", fault.times ? json(*fault.times) : json(nullptr)},
                          {"seen", fault.seen}});
    }
    const json root = {{"format", kFormat},
                       {"windows", WindowsToJson(data.options)},
                       {"drivers", data.options.drivers},
                       {"nextHandle", data.nextHandle},
                       {"sessions", std::move(sessions)},
                       {"faults", std::move(faults)}};
    return root.dump(2) + "\n";
}

MachineData MachineDataFromJson(const std::string& text, const std::string& fileName) {
    return StateReader(text, fileName).Read();
}

namespace {

// A type without a name here is shown by its number: 8 gives "REG_8".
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

json ValueToJson(const RegValue& value) {
    const auto& bytes = value.data;
    json data;
    // The text ends at its first zero byte, so the stored terminator and whatever follows it are
    // not shown: 61 62 00 gives "ab".
    if ((value.type == kRegSz || value.type == 2)) {
        std::string text(bytes.begin(), bytes.end());
        const std::size_t zero = text.find('\0');
        if (zero != std::string::npos)
            text.resize(zero);
        data = AnsiToUtf8(text);
    } else if (value.type == kRegDword && bytes.size() == 4) {
        // The lowest byte comes first: 01 02 00 00 gives 513. The top byte is made unsigned before
        // its shift, which could otherwise reach the sign bit of an int.
        data = static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                          (static_cast<std::uint32_t>(bytes[3]) << 24));
    } else {
        // The remaining values, including a REG_DWORD that is not four bytes long, become two hex
        // digits per byte: 0a ff gives "0aff", and no bytes give an empty text.
        std::string hex;
        char digits[3];
        for (const auto b : bytes) {
            std::snprintf(digits, sizeof digits, "%02x", b);
            hex += digits;
        }
        data = hex;
    }
    return {{"type", TypeName(value.type)}, {"data", std::move(data)}};
}

} // namespace

// A listing for show that is not read back: it leaves out the session handles, the next handle and
// the faults.
std::string ShowJsonText(const MachineData& data, const Registry& registry,
                         const std::vector<std::string>& files) {
    json keys = json::object();
    auto addKey = [&](const RegKey& key) {
        json values = json::object();
        for (const auto& entry : key.values)
            values[AnsiToUtf8(entry.name)] = ValueToJson(entry.value);
        // Registry paths are kept relative to the root key, so the root's name and a backslash go
        // in front; the root itself gets no backslash.
        std::string path(kRootKeyName);
        if (!key.path.empty())
            path += "\\" + key.path;
        keys[AnsiToUtf8(path)] = std::move(values);
    };
    // The root is looked up by its empty path and listed only when it has values of its own.
    if (const RegKey* root = registry.FindKey(""); !root->values.empty())
        addKey(*root);
    // A key without values that holds other keys is only a step on their paths and is not listed: the list
    // names the keys with values and the keys without subkeys.
    for (const RegKey* key : registry.Keys()) {
        if (!key->values.empty() || !registry.HasSubkeys(key->path))
            addKey(*key);
    }
    json sessions = json::array();
    for (const auto& session : data.sessions)
        sessions.push_back(SessionToJson(session, false));
    json fileList = json::array();
    for (const auto& file : files)
        fileList.push_back(AnsiToUtf8(file));
    const json root = {{"windows", WindowsToJson(data.options)},
                       {"drivers", data.options.drivers},
                       {"registry", std::move(keys)},
                       {"sessions", std::move(sessions)},
                       {"files", std::move(fileList)}};
    return root.dump(2) + "\n";
}

} // namespace platform::sim
