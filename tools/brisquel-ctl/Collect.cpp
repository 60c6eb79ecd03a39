/*
 * Builds the support archive of a trace session, one cabinet holding its logs and the machine's
 * state, and can query or flush a session through ControlTrace. Collect settles the archive's path
 * and calls CollectInto, which creates a temporary file beside it, checks the logs, stages the
 * state files, writes the cabinet and renames it. A shared Staging object lists the files created
 * on the way, so an early return can leave their removal to Collect. The result starts as failed
 * and becomes Done only after the rename.
 */
#include "tools/brisquel-ctl/Collect.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/Ansi.h"
#include "core/Excerpt.h"
#include "platform/Platform.h"
#include "platform/TemporaryNames.h"
#include "tools/brisquel-ctl/Cabinet.h"
#include "tracing/TracePropertiesBlock.h"

namespace ctl {
namespace {

constexpr std::uint32_t kEventTraceControlFlush = 3;
// Up to this many bytes of log the archive is compressed (MSZIP); beyond, it is stored.
constexpr std::uint64_t kCompressedLogBytes = 64ULL << 20;

// The Wnode of a query, as the trace session controller fills it.
void PrepareQuery(platform::EventTraceProperties* properties) {
    properties->Wnode.Flags = platform::kWnodeFlagTracedGuid;
    properties->Wnode.ClientContext = 3;
}

std::string StatusNote(platform::Status status) {
    return "status " + std::to_string(status);
}

// The folder part of a Windows path, with its separator ("C:\Support\"), or "".
std::string FolderOf(const std::string& path) {
    // The colon counts as a separator too, so a drive-relative path splits after its drive:
    // "C:trace.etl" gives "C:" here and "trace.etl" in NameOf.
    const std::size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    return path.substr(FolderOf(path).size());
}

// Looks at the last part of the path alone, so a dot in a folder does not count: "D:\v1.2\support"
// has no extension and gets ".cab" in Collect.
bool HasExtension(const std::string& path) {
    return NameOf(path).find('.') != std::string::npos;
}

// yyyymmdd-hhmmss (UTC) of a FILETIME.
std::string Timestamp(std::uint64_t fileTime) {
    // A FILETIME counts steps of 100 nanoseconds, ten million to the second; the fraction of a
    // second is dropped.
    std::uint64_t seconds = fileTime / 10000000ULL;
    const std::uint64_t secondOfDay = seconds % 86400;
    // Days since 1601-01-01 to a civil date (proleptic Gregorian).
    std::int64_t days = static_cast<std::int64_t>(seconds / 86400) - 134774; // to 1970-01-01
    // Moves day 0 to 0000-03-01. With years that start in March the leap day comes last, so the
    // month arithmetic needs no leap-year case. The sum is positive even for a FILETIME of 0
    // (-134774 + 719468 = 584694), so the divisions below round down as they must.
    days += 719468;
    // An era is 400 years, or 146097 days, after which the calendar repeats. Traced for
    // 1970-01-01: days is 719468, era 4 and dayOfEra 135080.
    const std::int64_t era = days / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. In the example: (135080 - 92 + 3 - 0) / 365
    // = 369.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and five of them from March on hold 153 days, so a division
    // finds the month without a table. In the example dayOfYear is 306, and (1530 + 2) / 153 = 10,
    // which the next lines turn into January.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began before them, hence the 1. The
    // example ends as 369 + 1600 + 1 = 1970, with the text "19700101-000000".
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day), static_cast<int>(secondOfDay / 3600),
                  static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
    return text;
}

// A file name without the characters Windows refuses in one.
std::string SafeName(std::string name) {
    // Spaces are replaced as well, so "LAB PC 1" becomes "LAB-PC-1". Replacing the separators
    // keeps a computer name from changing the folder the archive goes to.
    for (char& c : name) {
        if (std::string_view("\\/:*?\"<>| ").find(c) != std::string_view::npos ||
            static_cast<unsigned char>(c) < 32)
            c = '-';
    }
    return name;
}

std::string ArchitectureName(std::uint16_t architecture) {
    switch (architecture) {
    case platform::kProcessorArchitectureIntel:
        return "x86";
    case platform::kProcessorArchitectureAmd64:
        return "x64";
    case platform::kProcessorArchitectureIa64:
        return "ia64";
    default:
        return "unknown (" + std::to_string(architecture) + ")";
    }
}

// One file of the archive: its name inside it and the machine's file it is read from.
struct Member {
    std::string name;
    // For a staged state file this is a temporary name, which is why the name inside the archive
    // is kept apart from it.
    std::string windowsPath;
    // Filled by ProbeMachineFile; it stays 0 for the staged state files, which the size checks
    // leave out.
    std::uint64_t size = 0; // of a log file, before it is stored
};

// The files the archive is made of that exist only for it; removed when the collection ends.
class Staging {
public:
    explicit Staging(std::string base) : base_(std::move(base)) {}
    // Two copies would both try to remove the same files.
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    // The fallback for a collection that ends by an exception before Remove is reached. It has
    // nowhere to report to, so the statuses are dropped; after Remove the list is empty and
    // nothing happens here.
    ~Staging() {
        for (const std::string& path : paths_)
            platform::FileRemove(path);
    }

    // Removes the staged files now; a failure names the file left behind.
    void Remove(tracing::Outcome* outcome, std::ostream& err, const std::string& tool) {
        for (const std::string& path : paths_) {
            const platform::Status status = platform::FileRemove(path);
            // A listed file need not exist: CollectInto lists the settings file even when saving
            // it failed. "Not found" is therefore no failure.
            if (status != platform::kSuccess && status != platform::kErrorFileNotFound) {
                err << tool << "cannot remove the temporary file " << core::Excerpt(core::AnsiToUtf8(path))
                    << " (FileRemove, " << StatusNote(status) << ")\n";
                outcome->Record("FileRemove", status);
            }
        }
        // Emptied so that the destructor does not try the same names again.
        paths_.clear();
    }

    // A new temporary name beside the archive.
    std::string NewName() {
        // The serial grows before each use, so names asked for within one tick of the clock still
        // differ.
        return platform::TemporaryName(base_, platform::GetCurrentProcessId(), ++serial_,
                                       platform::GetSystemTimeAsFileTime());
    }
    // A file made under such a name: removed at the end.
    void Made(const std::string& path) { paths_.push_back(path); }
    // The name no longer needs removing (it was renamed).
    void Keep(const std::string& path) { std::erase(paths_, path); }

private:
    std::string base_;
    std::uint32_t serial_ = 0;
    std::vector<std::string> paths_;
};

// On a failure *call names the platform function the returned status came from, and the caller
// records the two together.
platform::Status WriteMachineFile(Staging& staging, const std::string& path, std::string_view bytes,
                                  std::string_view* call) {
    platform::FileHandle file = 0;
    *call = "FileOpen";
    platform::Status status = platform::FileOpen(path, platform::FileMode::CreateNew, &file);
    if (status != platform::kSuccess)
        return status;
    // Listed only once CreateNew has succeeded: a file that already had this name is not ours and
    // must not be removed. Listed before the write, so a half-written file is removed too.
    staging.Made(path);
    *call = "FileWrite";
    status = platform::FileWrite(file, bytes.data(), bytes.size());
    // The file is closed after a failed write as well. The status of closing counts only when the
    // write succeeded, so the first failure is the one returned.
    const platform::Status closed = platform::FileClose(file);
    if (status == platform::kSuccess && closed != platform::kSuccess) {
        *call = "FileClose";
        status = closed;
    }
    return status;
}

// Opens the file to see that it can be read (a missing or a locked one is told apart here, before anything is
// written) and takes its size.
platform::Status ProbeMachineFile(SupportMachine& machine, const std::string& path, std::uint64_t* size,
                                  std::string_view* call) {
    platform::FileHandle file = 0;
    *call = "FileOpen";
    const platform::Status status = platform::FileOpen(path, platform::FileMode::Read, &file);
    if (status != platform::kSuccess)
        return status;
    platform::FileClose(file);
    // The size is asked for by path once the handle is closed. A file that has gone by then is
    // returned as not found, with *call still naming FileOpen.
    const std::optional<std::uint64_t> bytes = machine.FileSize(path);
    if (!bytes)
        return platform::kErrorFileNotFound;
    *size = *bytes;
    return platform::kSuccess;
}

// Quotes a name or text for a regedit file, with a backslash before each backslash and double
// quote: C:\Logs becomes "C:\\Logs".
std::string RegeditString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Returns one line without its line ending. Well-formed numbers and strings are written readably;
// everything else falls through to the list of hex bytes, so data whose size does not fit its type
// is still shown in full.
std::string RegeditValue(const RegistryValue& value) {
    std::string line = RegeditString(value.name) + "=";
    char hex[16];
    if (value.type == platform::kRegDword && value.data.size() == 4) {
        // The data is little-endian: the bytes 10 27 00 00 give "dword:00002710". The last byte is
        // cast before its shift so that a high bit does not land in the sign of an int.
        const std::uint32_t number = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                     static_cast<std::uint32_t>(value.data[3]) << 24;
        std::snprintf(hex, sizeof hex, "dword:%08x", static_cast<unsigned>(number));
        return line + hex;
    }
    // The closing zero is required and then left out of the text; a string without one goes to the
    // hex form, where its exact bytes can be seen.
    if (value.type == platform::kRegSz && !value.data.empty() && value.data.back() == 0) {
        const std::string text(value.data.begin(), value.data.end() - 1);
        // A line break would split the entry over two lines, and quoted text cannot show a zero
        // inside it, so both cases go to the hex form as well.
        if (text.find_first_of("\r\n") == std::string::npos && text.find('\0') == std::string::npos)
            return line + RegeditString(text);
    }
    std::snprintf(hex, sizeof hex, "hex(%x):", static_cast<unsigned>(value.type));
    line += value.type == 3 ? "hex:" : hex;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        // The comma stands before every byte but the first: the bytes 01 ff give "01,ff". Empty
        // data leaves the prefix alone.
        std::snprintf(hex, sizeof hex, "%s%02x", i == 0 ? "" : ",", value.data[i]);
        line += hex;
    }
    return line;
}

} // namespace

// When ControlTrace fails, only sessionName and running are set: the log file's name and mode keep
// what the caller put there, and counts is not touched. When the block cannot be allocated, files
// is left as it was.
tracing::Outcome QuerySession(const std::string& sessionName, LogFiles* files, SessionCounts* counts) {
    const std::unique_ptr<tracing::TracePropertiesBlock> block = tracing::TracePropertiesBlock::Make();
    if (!block)
        return tracing::Outcome::Failed("ControlTrace", platform::kErrorOutOfMemory, {});
    platform::EventTraceProperties* properties = block->Get();
    PrepareQuery(properties);
    const platform::Status status =
        platform::ControlTrace(0, sessionName.c_str(), properties, platform::kEventTraceControlQuery);
    files->sessionName = sessionName;
    if (status != platform::kSuccess) {
        files->running = false;
        return tracing::Outcome::Failed("ControlTrace", status, {});
    }
    files->running = true;
    files->logFileName = block->LogFileName();
    files->logFileMode = properties->LogFileMode;
    if (counts != nullptr) {
        counts->buffersWritten = properties->BuffersWritten;
        counts->eventsLost = properties->EventsLost;
        counts->buffersLost = properties->LogBuffersLost + properties->RealTimeBuffersLost;
    }
    return tracing::Outcome::Done();
}

// Only the status matters here; what ControlTrace writes into the properties is not read back.
tracing::Outcome FlushSession(const std::string& sessionName) {
    const std::unique_ptr<tracing::TracePropertiesBlock> block = tracing::TracePropertiesBlock::Make();
    if (!block)
        return tracing::Outcome::Failed("ControlTrace", platform::kErrorOutOfMemory, {});
    PrepareQuery(block->Get());
    const platform::Status status =
        platform::ControlTrace(0, sessionName.c_str(), block->Get(), kEventTraceControlFlush);
    if (status != platform::kSuccess)
        return tracing::Outcome::Failed("ControlTrace", status, {});
    return tracing::Outcome::Done();
}

// Gives the members in the order of their numbers, not of their letters. For "Kvel%d.etl" among
// Kvel10.etl, kvel2.etl and Kvel02.etl it returns kvel2.etl, then Kvel10.etl. Case is ignored in
// the comparison, and the names come back as they were spelled.
std::vector<std::string> SeriesMembers(const std::string& pattern, const std::vector<std::string>& names) {
    std::vector<std::pair<unsigned long long, std::string>> found;
    const auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string want = lower(pattern);
    for (const std::string& name : names) {
        const std::string have = lower(name);
        std::size_t p = 0;
        std::size_t n = 0;
        unsigned long long number = 0;
        bool matches = true;
        while (matches && p < want.size()) {
            if (want.compare(p, 2, "%d") == 0) {
                const std::size_t start = n;
                unsigned long long value = 0;
                // Stops after ten digits, which hold any 32-bit number and cannot overflow the
                // 64-bit value. In "Kvel%d.etl" an eleventh digit then meets the dot of the
                // pattern and the name is refused.
                while (n < have.size() && std::isdigit(static_cast<unsigned char>(have[n])) && n - start < 10)
                    value = value * 10 + static_cast<unsigned>(have[n++] - '0');
                // A number needs at least one digit and must not start with 0, so "Kvel.etl",
                // "Kvel0.etl" and "Kvel02.etl" are no members.
                matches = n > start && have[start] != '0';
                // With more than one %d in the pattern, the last number decides the order.
                number = value;
                p += 2;
            } else {
                matches = n < have.size() && have[n++] == want[p++];
            }
        }
        // The name must be used up along with the pattern, or "Kvel1.etl.bak" would pass for a
        // member.
        if (matches && n == have.size())
            found.emplace_back(number, name);
    }
    // Pairs compare by number first and by name after it, so equal numbers still come in a fixed
    // order.
    std::sort(found.begin(), found.end());
    std::vector<std::string> members;
    for (auto& entry : found)
        members.push_back(std::move(entry.second));
    return members;
}

std::string RegeditFile(const GlobalLoggerRegistry& registry) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::string key = "HKEY_LOCAL_MACHINE\\" + std::string(kGlobalLoggerKeyPath);
    if (!registry.keyExists) {
        // A semicolon starts a comment in a regedit file, so the file stays well formed and tells
        // an absent key from an empty one.
        text += "; the key does not exist\r\n";
    } else {
        text += "[" + key + "]\r\n";
        for (const RegistryValue& value : registry.values)
            text += RegeditValue(value) + "\r\n";
        text += "\r\n";
        for (const RegistryKeyState& subkey : registry.subkeys) {
            text += "[" + key + "\\" + subkey.name + "]\r\n";
            for (const RegistryValue& value : subkey.values)
                text += RegeditValue(value) + "\r\n";
            text += "\r\n";
        }
    }
    // FF FE is the byte order mark of UTF-16LE. It is put in front after the conversion, which
    // would otherwise take the two bytes for characters.
    return "\xFF\xFE" + core::AnsiToUtf16le(text);
}

namespace {

// Whether the collection is to end; says so when it is.
bool Interrupted(const CollectRequest& request, std::ostream& err, const std::string& tool) {
    if (!request.interrupted || !request.interrupted())
        return false;
    err << tool << "interrupted; the archive was not written\n";
    return true;
}

// A return before the rename leaves result.archive empty and the outcome failed, and leaves the
// files made so far in staging for the caller to remove.
void CollectInto(Host& host, SupportMachine& machine, const CollectRequest& request,
                 const std::string& archive, Staging& staging, CollectResult& result, std::ostream& out,
                 std::ostream& err) {
    const std::string tool = host.Name() + ": collect: ";

    // The archive's own temporary file first: an output folder that cannot be written ends it at once.
    const std::string temporary = staging.NewName();
    {
        std::string_view call;
        // An empty file is enough to claim the name; WriteCabinet is later given the local path of
        // this same file.
        const platform::Status made = WriteMachineFile(staging, temporary, {}, &call);
        if (made != platform::kSuccess) {
            err << tool << "cannot write the archive " << core::Excerpt(core::AnsiToUtf8(archive)) << " ("
                << call << ", " << StatusNote(made) << ")\n";
            result.outcome.Record(call, made);
            return;
        }
    }

    // The log files: every file of a new-file series, else the one file.
    std::vector<Member> members;
    const LogFiles& files = request.files;
    if (files.logFileName.empty()) {
        // This is only told, not recorded as a failure: an archive with the machine's state alone
        // can still end as Done.
        err << tool << "the session " << files.sessionName << " has no log file; the archive holds none\n";
    } else if ((files.logFileMode & platform::kEventTraceFileModeNewFile) != 0) {
        std::vector<std::string> names;
        const std::string folder = FolderOf(files.logFileName);
        const std::string pattern = NameOf(files.logFileName);
        // The prefix only narrows the listing; SeriesMembers decides what belongs.
        // "C:\Logs\Kvel%d.etl" gives the folder "C:\Logs\" and the prefix "Kvel".
        const std::string prefix = pattern.substr(0, pattern.find("%d"));
        const platform::Status status = platform::FindFiles(folder.empty() ? "." : folder, prefix, &names);
        if (status != platform::kSuccess) {
            err << tool << "cannot list the log files " << core::Excerpt(files.logFileName) << " ("
                << StatusNote(status) << ")\n";
            result.outcome.Record("FindFiles", status);
        }
        const std::vector<std::string> series = SeriesMembers(pattern, names);
        // Only after a listing that worked: a failed one has been reported above and also leaves
        // the series empty.
        if (series.empty() && status == platform::kSuccess) {
            err << tool << "no log file of the series " << core::Excerpt(files.logFileName) << " exists\n";
            result.outcome.Record("FindFiles", platform::kErrorFileNotFound);
        }
        for (const std::string& name : series)
            members.push_back({name, folder + name, 0});
    } else {
        members.push_back({NameOf(files.logFileName), files.logFileName, 0});
    }

    // A missing or locked log file is reported and left out; the others are read once, as they are stored.
    std::vector<Member> logs;
    std::uint64_t logBytes = 0;
    for (Member& member : members) {
        std::string_view call;
        const platform::Status status = ProbeMachineFile(machine, member.windowsPath, &member.size, &call);
        if (status != platform::kSuccess) {
            const char* why = status == platform::kErrorFileNotFound   ? "missing"
                              : status == platform::kErrorAccessDenied ? "locked or not readable"
                                                                       : "not readable";
            err << tool << "the log file " << core::Excerpt(core::AnsiToUtf8(member.windowsPath)) << " is "
                << why << " (" << call << ", " << StatusNote(status) << ")\n";
            result.outcome.Record(call, status);
            continue;
        }
        // One log that is too large costs only itself, while a sum that is too large, checked
        // after the loop, ends the collection.
        if (member.size >= kCabinetLimitBytes) {
            err << tool << "the log file " << core::Excerpt(core::AnsiToUtf8(member.windowsPath))
                << " is larger than a cabinet holds (2 GB)\n";
            result.outcome.Record("FileRead", platform::kErrorBadLength);
            continue;
        }
        logBytes += member.size;
        logs.push_back(member);
    }
    // Compares the sizes of the logs before any compression. When the free space is unknown the
    // check is passed over.
    if (const std::optional<std::uint64_t> free = machine.FreeBytes(archive); free && logBytes > *free) {
        err << tool << "the log files need " << logBytes << " bytes, the folder of "
            << core::Excerpt(core::AnsiToUtf8(archive)) << " has " << *free << " free; nothing was written\n";
        result.outcome.Record("FileWrite", core::kErrorDiskFull);
        return;
    }
    if (logBytes > kCabinetLimitBytes) {
        err << tool << "the log files hold more than a cabinet holds (2 GB); nothing was written\n";
        result.outcome.Record("FileWrite", platform::kErrorBadLength);
        return;
    }

    // The machine's state, staged beside the archive.
    std::vector<Member> state;
    // The one status feeds both status.json and GlobalLogger.reg, so the two files describe the
    // same moment.
    const Status status = request.status ? *request.status : GatherStatus(host);
    platform::OsVersionInfo version;
    version.dwOSVersionInfoSize = platform::kOsVersionInfoExSize;
    // A Windows that does not know the larger structure refuses its size, so the call is tried
    // again with the smaller one before it counts as failed.
    if (!platform::GetVersionEx(&version)) {
        version.dwOSVersionInfoSize = platform::kOsVersionInfoSize;
        if (!platform::GetVersionEx(&version)) {
            err << tool << "the Windows version cannot be read (GetVersionEx failed)\n";
            result.outcome.Record("GetVersionEx", 1);
        }
    }
    bool wow64 = false;
    // A Windows without this function is no error: wow64 stays false and system.txt leaves its
    // line out.
    if (platform::HasIsWow64Process() && !platform::IsWow64Process(&wow64)) {
        err << tool << "whether the program runs under WOW64 cannot be read (IsWow64Process failed)\n";
        result.outcome.Record("IsWow64Process", 1);
    }
    std::string system =
        "Windows " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
        " build " + std::to_string(version.dwBuildNumber) + "\r\narchitecture " +
        ArchitectureName(platform::GetNativeProcessorArchitecture()) +
        (wow64 ? "\r\nthe program runs under WOW64" : "") + "\r\ncomputer " + machine.ComputerName() + "\r\n";
    const std::pair<std::string, std::string> texts[] = {
        {"status.json", StatusJson(status)},
        {"GlobalLogger.reg", RegeditFile(status.globalLogger)},
        {"system.txt", system},
    };
    for (const auto& [name, bytes] : texts) {
        Member member{name, staging.NewName(), 0};
        std::string_view call;
        const platform::Status written = WriteMachineFile(staging, member.windowsPath, bytes, &call);
        // Unlike a log, which can be left out, a state file that cannot be staged ends the
        // collection.
        if (written != platform::kSuccess) {
            err << tool << "cannot write " << core::Excerpt(core::AnsiToUtf8(member.windowsPath)) << " ("
                << call << ", " << StatusNote(written) << "); nothing was written\n";
            result.outcome.Record(call, written);
            return;
        }
        state.push_back(member);
    }

    if (request.saveSettings) {
        Member member{request.settingsName, staging.NewName(), 0};
        const bool written = request.saveSettings(member.windowsPath);
        // Listed whether or not the save worked, since a failed save may leave part of a file
        // behind.
        staging.Made(member.windowsPath);
        if (!written) {
            err << tool << "the page's settings could not be saved; nothing was written\n";
            result.outcome.Record("FileWrite", platform::kErrorAccessDenied);
            return;
        }
        state.push_back(member);
    }

    std::vector<CabinetEntry> entries;
    std::vector<std::string> names; // the members' names in the machine's code page, for the manifest
    // The order matters below: the manifest pairs stored[i] with names[i], and the closing message
    // takes the first logs.size() stored files for the logs.
    for (const std::vector<Member>* group : {&logs, &state}) {
        for (const Member& member : *group) {
            const std::optional<std::string> local = machine.LocalPath(member.windowsPath);
            if (!local) {
                err << tool << "cannot read " << core::Excerpt(core::AnsiToUtf8(member.windowsPath))
                    << "; nothing was written\n";
                result.outcome.Record("FileOpen", platform::kErrorPathNotFound);
                return;
            }
            entries.push_back({core::AnsiToUtf8(member.name), *local});
            names.push_back(member.name);
        }
    }
    // The manifest comes last, made from what the cabinet writer stored: each file's size and SHA-256 are
    // those of the bytes in the archive.
    const ClosingEntry manifest{"manifest.txt", [&names](const std::vector<StoredFile>& stored) {
                                    // Runs inside WriteCabinet, after the other files are stored.
                                    // It holds names by reference, so names must not change or go
                                    // away before then.
                                    std::string text = "size sha256 name\r\n";
                                    for (std::size_t i = 0; i < stored.size() && i < names.size(); ++i)
                                        text += std::to_string(stored[i].size) + " " + stored[i].sha256 +
                                                " " + names[i] + "\r\n";
                                    return text;
                                }};
    std::vector<StoredFile> stored;

    // The cabinet is written under its temporary name, then renamed: never half-written under its own name.
    {
        const std::optional<std::string> local = machine.LocalPath(temporary);
        // Large logs are stored as they are: packing them then costs about a copy of them.
        CabinetOptions options;
        options.compressed = logBytes <= kCompressedLogBytes;
        options.closing = &manifest;
        options.stored = &stored;
        options.interrupted = request.interrupted;
        if (Interrupted(request, err, tool))
            return;
        const std::string why = local ? WriteCabinet(*local, entries, options) : "the folder cannot be found";
        // A write stopped by an interruption also returns a reason, and it is reported as the
        // interruption it was. A cabinet that was finished is kept even if the interruption comes
        // just after.
        if (!why.empty() && Interrupted(request, err, tool))
            return;
        if (!why.empty()) {
            err << tool << "the archive " << core::Excerpt(core::AnsiToUtf8(archive))
                << " was not written: " << why << "\n";
            result.outcome.Record("FileWrite", core::kErrorDiskFull);
            return;
        }
    }
    const platform::Status renamed = platform::FileReplace(archive, temporary);
    if (renamed != platform::kSuccess) {
        err << tool << "the archive cannot take its name " << core::Excerpt(core::AnsiToUtf8(archive))
            << " (FileReplace, " << StatusNote(renamed) << ")\n";
        result.outcome.Record("FileReplace", renamed);
        return;
    }
    // The file is now the archive itself, so staging must give up its claim on the temporary name.
    staging.Keep(temporary);
    result.archive = archive;
    std::uint64_t storedLogBytes = 0;
    // Adds the sizes the writer stored, not those probed earlier, because the log of a running
    // session may have grown in between.
    for (std::size_t i = 0; i < logs.size() && i < stored.size(); ++i)
        storedLogBytes += stored[i].size;
    out << "Wrote " << core::AnsiToUtf8(archive) << ": " << logs.size() << " log file"
        << (logs.size() == 1 ? "" : "s") << ", " << storedLogBytes << " bytes of log\n";
    result.outcome.EndAs(tracing::Outcome::Kind::Done);
}

} // namespace

CollectResult Collect(Host& host, SupportMachine& machine, const CollectRequest& request, std::ostream& out,
                      std::ostream& err) {
    CollectResult result;
    const std::string subject = request.driver ? DriverName(*request.driver) : std::string("globallogger");
    std::string archive;
    if (request.out) {
        archive = *request.out;
    } else {
        // For example "LAB-PC_globallogger_19700101-000000", to which ".cab" is added below. It
        // has no folder part.
        archive = SafeName(machine.ComputerName()) + "_" + subject + "_" +
                  Timestamp(platform::GetSystemTimeAsFileTime());
    }
    if (!HasExtension(archive))
        archive += ".cab";
    Staging staging(archive);
    CollectInto(host, machine, request, archive, staging, result, out, err);
    // Done here and not left to the destructor, so that a file that cannot be removed is reported
    // and recorded in the outcome, even after the archive was written.
    staging.Remove(&result.outcome, err, host.Name() + ": collect: ");
    return result;
}

} // namespace ctl
