// brisquel-sim: prepares and inspects a simulated Windows machine (see docs/brisquel-sim.md).
//
// Exit status: 0 on success; 1 when the machine refuses the action or cannot be used (no machine in the
// folder, an older machine, or a damaged one); 2 on a usage error. Every failure prints one line on standard
// error.
//
// Numbers (statuses, REG_DWORD data, counts) are read here rather than by CLI11, which would read "010" as
// octal or give other texts for a bad one; a datum that begins with a dash is given after "--".

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Ansi.h"
#include "core/Excerpt.h"
#include <nlohmann/json.hpp>

#include "machine/Machine.h"
#include "machine/Registry.h"

namespace {

namespace sim = machine;

// What the command line gave, as a message echoes it.
std::string Echo(std::string_view given) {
    // Messages repeat command-line words through this one function, so they are cut to the same
    // measure; a new message that quotes an argument should use it too.
    return core::Excerpt(given);
}

// Thrown for a command line that cannot be carried out as written; main turns it into exit status
// 2. It is a plain struct outside the std::exception family, so it needs its own catch clause
// wherever it is handled.
struct UsageError {
    std::string message;
};

// Thrown when the command line was well formed but the state of the machine, or a file to be
// written, stood against it: a missing key, a driver that is not installed, a nonzero session
// status. main turns it into exit status 1, which keeps it apart from UsageError.
struct Refused {
    std::string message;
};

// Decimal or 0x-hexadecimal, at most max.
std::optional<std::uint64_t> ReadUnsigned(std::string_view text, std::uint64_t max) {
    int base = 10;
    // The prefix is taken off by hand because std::from_chars does not accept "0x", even in base
    // 16. "0x1F" becomes "1F" in base 16 and reads as 31, while "010" stays in base 10 and reads
    // as 10.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    // Refuses an empty text and also a bare "0x", which has just lost its prefix.
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    // For an unsigned value from_chars takes no sign and skips no blanks, so "-1", "+1" and " 1"
    // fail here without a check of their own.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // All three tests are needed: the error covers a text without digits or a number beyond 64
    // bits, the end position catches trailing characters (from "12a" it reads 12 and stops at the
    // "a"), and max is the caller's own range.
    if (error != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

// A status: decimal (an HRESULT may be given negative) or 0x-hexadecimal, 32 bits.
std::optional<std::uint32_t> ReadStatus(std::string_view text) {
    if (text.starts_with("-")) {
        // The magnitude may reach 0x80000000, since the lowest 32-bit signed number is
        // -2147483648. ReadUnsigned accepts no sign, so a second dash is refused as well.
        const auto magnitude = ReadUnsigned(text.substr(1), 0x80000000u);
        // ReadUnsigned would take a hexadecimal magnitude; a minus sign goes with decimal digits
        // alone, so "-0x5" is refused.
        if (!magnitude || text.substr(1).starts_with("0x") || text.substr(1).starts_with("0X"))
            return std::nullopt;
        // Forms the two's complement in 64 bits and then narrows: -2147467259 gives 4294967296 -
        // 2147467259 = 2147500037, which is 0x80004005. "-0" gives 0x100000000, which narrows to
        // 0.
        return static_cast<std::uint32_t>(0x100000000ull - *magnitude);
    }
    const auto value = ReadUnsigned(text, 0xFFFFFFFFu);
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

// Converts a UTF-8 argument to code page 1252, the form in which names and data are handed to the
// machine. A character without a place there ends the command instead of being replaced, since a
// replaced one would name something else. what is the argument's name for the message.
std::string Ansi(const std::string& text, const std::string& what) {
    const auto ansi = core::Utf8ToAnsi(text);
    if (!ansi)
        throw UsageError{what + " holds a character outside Windows code page 1252"};
    return *ansi;
}

// KEY must be a full path beginning with HKEY_LOCAL_MACHINE\ and naming a key below it.
std::string ReadKeyPath(const std::string& text) {
    constexpr std::string_view kPrefix = "HKEY_LOCAL_MACHINE\\";
    std::string_view rest = text;
    // The comparison is exact: the short form HKLM and a root in lower case are refused.
    if (!rest.starts_with(kPrefix))
        throw UsageError{"KEY must begin with HKEY_LOCAL_MACHINE\\: " + Echo(text)};
    rest.remove_prefix(kPrefix.size());
    if (!rest.empty() && rest.back() == '\\')
        rest.remove_suffix(1);
    // The root alone leaves nothing after the prefix and is refused, so set and delete cannot be
    // aimed at the whole registry. RegExport, which does allow the root, recognises it before it
    // calls this function.
    if (rest.empty() || rest.front() == '\\' || rest.find("\\\\") != std::string_view::npos)
        throw UsageError{"KEY must name a key below HKEY_LOCAL_MACHINE, without empty names: " + Echo(text)};
    return Ansi(std::string(kPrefix) + std::string(rest), "KEY");
}

// Words for the statuses that starting, stopping and booting report. The number is written out in
// each text, so a new case has to spell its own; a status without a case is shown as its decimal
// number.
std::string StatusText(platform::Status status) {
    switch (status) {
    case platform::kErrorAlreadyExists:
        return "status 183: a session of this name is running";
    case platform::kErrorWmiInstanceNotFound:
        return "status 4201: no session of this name is running";
    case platform::kErrorBadPathname:
        return "status 161: another session writes this log file";
    case platform::kErrorNoSystemResources:
        return "status 1450: as many sessions are running as Windows allows";
    case platform::kErrorPathNotFound:
        return "status 3: the log file's folder does not exist or the path is refused";
    case platform::kErrorInvalidParameter:
        return "status 87: invalid session properties";
    case sim::kErrorBadNetpath:
        return "status 53: the log file is on a network path, and the machine has no network";
    default:
        return "status " + std::to_string(status);
    }
}

// The words of every command, as CLI11 fills them.
struct Words {
    // One set of fields serves all subcommands, and several options write to the same field: name
    // belongs to reg and session, driver to load, unload and drive. That works because one command
    // line runs one command. Optional words are empty when absent, so where "not given" and "given
    // empty" differ, the code asks CLI11 for the option's count instead of looking at the field.
    // Numbers stay texts until the command reads them.
    std::string machine;
    // init
    std::string windows;
    std::string arch;
    bool wow64 = false;
    std::string drivers;
    bool noAdmin = false;
    // reg, session, fault
    std::string key;
    std::string name;
    std::string type;
    std::string data;
    // What this path means depends on the command: reg export writes it as a file of the computer
    // the tool runs on, whereas trace dump takes it as a Windows path inside the machine and
    // converts it to code page 1252 first.
    std::string file;
    bool regedit4 = false;
    std::string logFile;
    std::string call;
    std::string status;
    std::string skip;
    std::string times;
    std::string match;
    // Empty when --view is not given, which counts as the 64-bit view.
    std::string view;
    // driver, drive, trace
    std::string driver;
    std::string events;
    std::string seed;
    bool json = false;
};

// The key of a full path in the registry view a command asks for: the 64-bit view is the machine's own; in
// the 32-bit view HKLM\Software is Software\Wow6432Node, as Windows' reg.exe /reg:32 sees it.
std::string InView(const std::string& key, const Words& w) {
    constexpr std::string_view kPrefix = "HKEY_LOCAL_MACHINE\\";
    // An empty view and "64" both leave the key as it is. The key should come from ReadKeyPath,
    // which guarantees the prefix; a key without it is returned unchanged.
    if (w.view != "32" || !key.starts_with(kPrefix))
        return key;
    // Wow64KeyPath works on the path below the root: for HKEY_LOCAL_MACHINE\Software\X it is given
    // Software\X, and the root is put back in front of its answer.
    return std::string(kPrefix) + sim::Wow64KeyPath(std::string_view(key).substr(kPrefix.size()));
}

// The reg commands call this before anything else. Later code compares the view with "32" and
// takes whatever differs as the 64-bit view, so without this check a mistyped "--view 23" would
// quietly act on the wrong part of the registry.
void CheckView(const Words& w, const std::string& command) {
    if (!w.view.empty() && w.view != "32" && w.view != "64")
        throw UsageError{command + ": --view must be 32 or 64: " + Echo(w.view)};
}

// DRIVER: one of the three names, installed or not.
std::string ReadDriver(const Words& w, const std::string& command) {
    // Judged before the machine is opened. An unknown name is therefore a usage error (exit status
    // 2), while a known driver that this machine lacks is refused later by the command itself
    // (exit status 1).
    if (!machine::IsDriverName(w.driver))
        throw UsageError{command + ": DRIVER must be orvalund, kvel or torsey: " + Echo(w.driver)};
    return w.driver;
}

// Starts from the defaults of MachineOptions and replaces those the command line names. The
// machine is created as the last step, after every option has been judged, so a usage error leaves
// a machine already in dir as it was.
int Init(const std::string& dir, const Words& w, const CLI::App& init) {
    sim::MachineOptions options;
    if (init.count("--windows") > 0) {
        const std::string& windows = w.windows;
        const std::size_t dot = windows.find('.');
        // Splits at the first dot: "6.1" gives 6 and 1, "6" has no dot and gives nothing, and
        // "6.1.2" leaves "1.2" as the minor part, which ReadUnsigned refuses at its dot.
        const auto major =
            dot == std::string::npos ? std::nullopt : ReadUnsigned(windows.substr(0, dot), 0xFFFFFFFFu);
        const auto minor =
            dot == std::string::npos ? std::nullopt : ReadUnsigned(windows.substr(dot + 1), 0xFFFFFFFFu);
        // ReadUnsigned accepts hexadecimal, which a version is not to use, hence the extra tests
        // for the prefix. Without a dot major is nothing, and the condition is settled before the
        // substr.
        if (!major || !minor || windows.starts_with("0x") || windows.substr(dot + 1).starts_with("0x"))
            throw UsageError{"init: --windows needs MAJOR.MINOR, for instance 6.1: " + Echo(windows)};
        options.windowsMajor = static_cast<std::uint32_t>(*major);
        options.windowsMinor = static_cast<std::uint32_t>(*minor);
    }
    if (init.count("--arch") > 0) {
        const auto architecture = sim::ArchitectureFromName(w.arch);
        if (!architecture)
            throw UsageError{"init: --arch must be x86, x64 or ia64: " + Echo(w.arch)};
        options.architecture = *architecture;
    }
    options.wow64 = w.wow64;
    // Must follow the reading of --arch, because it judges the architecture that results. With
    // --wow64 alone that is the default one.
    if (options.wow64 && options.architecture == sim::Architecture::X86)
        throw UsageError{"init: --wow64 needs 64-bit Windows (--arch x64 or ia64)"};
    options.admin = !w.noAdmin;
    if (init.count("--drivers") > 0) {
        const std::string& list = w.drivers;
        // A given list replaces the default drivers instead of adding to them; "none" stops here
        // and leaves the machine without drivers.
        options.drivers.clear();
        if (list != "none") {
            std::size_t start = 0;
            while (true) {
                // Takes one name per turn. For "kvel,torsey" the first comma is at 4, so the name
                // is "kvel" and the next search starts at 5; there no comma is found, the rest
                // "torsey" is the last name and the loop ends. "none" has its meaning only as the
                // whole list; between commas it is checked as a driver name.
                const std::size_t comma = list.find(',', start);
                const std::string name =
                    list.substr(start, comma == std::string::npos ? comma : comma - start);
                if (!machine::IsDriverName(name))
                    throw UsageError{
                        "init: --drivers takes orvalund, kvel, torsey (comma-separated) or none: " +
                        Echo(list)};
                // A name given twice is kept once, without an error.
                if (std::find(options.drivers.begin(), options.drivers.end(), name) == options.drivers.end())
                    options.drivers.push_back(name);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        }
        // The installed drivers are a set: kept in the catalogue's order, whatever the order given.
        std::vector<std::string> installed;
        for (const std::string& name : machine::AllDriverNames()) {
            if (std::find(options.drivers.begin(), options.drivers.end(), name) != options.drivers.end())
                installed.emplace_back(name);
        }
        options.drivers = std::move(installed);
    }
    sim::Machine::Create(dir, options);
    return 0;
}

// Reads and converts every word before the machine is opened at the end, so a bad view, key, type
// or number is reported as a usage error whatever the state of the machine's folder.
int RegSet(const std::string& dir, const Words& w) {
    CheckView(w, "reg set");
    const std::string key = InView(ReadKeyPath(w.key), w);
    const std::string name = Ansi(w.name, "NAME");
    sim::RegValue value;
    // The type is compared exactly, in capital letters. It decides how DATA is read: "16" becomes
    // a text of two characters under REG_SZ and the number 16 under REG_DWORD, where "0x10" gives
    // the same number.
    if (w.type == "REG_SZ") {
        value = sim::RegString(Ansi(w.data, "DATA"));
    } else if (w.type == "REG_DWORD") {
        const auto number = ReadUnsigned(w.data, 0xFFFFFFFFu);
        if (!number)
            throw UsageError{
                "reg set: REG_DWORD data must be a number from 0 to 4294967295 (decimal or 0x): " +
                Echo(w.data)};
        value = sim::RegDword(static_cast<std::uint32_t>(*number));
    } else {
        throw UsageError{"reg set: the type must be REG_SZ or REG_DWORD: " + Echo(w.type)};
    }
    sim::Machine(dir).SetValue(key, name, value);
    return 0;
}

// withName says whether NAME stood on the command line. Testing w.name for emptiness instead would
// turn an empty NAME into the deletion of the key with all its subkeys.
int RegDelete(const std::string& dir, const Words& w, bool withName) {
    CheckView(w, "reg delete");
    const std::string key = InView(ReadKeyPath(w.key), w);
    sim::Machine machine(dir);
    if (withName) {
        // The message shows w.key, the path as the user typed it, and not the path that the 32-bit
        // view made of it.
        if (!machine.DeleteValue(key, Ansi(w.name, "NAME")))
            throw Refused{"reg delete: no value \"" + Echo(w.name) + "\" in " + Echo(w.key)};
    } else if (!machine.DeleteKeyTree(key)) {
        throw Refused{"reg delete: no key " + Echo(w.key)};
    }
    return 0;
}

int RegExport(const std::string& dir, const Words& w, bool withKey, bool toFile) {
    CheckView(w, "reg export");
    std::string key = "HKEY_LOCAL_MACHINE";
    // The root, with or without its closing backslash, has to be caught here because ReadKeyPath
    // refuses it. It stands for the whole registry and does not pass through InView, so --view 32
    // changes the export of a key below the root but not that of the root.
    if (withKey && w.key != "HKEY_LOCAL_MACHINE" && w.key != "HKEY_LOCAL_MACHINE\\")
        key = InView(ReadKeyPath(w.key), w);
    const sim::RegFormat format = w.regedit4 ? sim::RegFormat::Regedit4 : sim::RegFormat::Regedit5;
    const auto text = sim::Machine(dir).ExportRegistry(key, format, toFile);
    if (!text)
        throw Refused{"reg export: no key " + Echo(w.key)};
    if (!toFile) {
        std::cout << *text;
        return 0;
    }
    // Opened only once the export has succeeded, since opening empties the file: a key that does
    // not exist leaves an earlier export in place. Binary mode keeps the line ends and bytes just
    // as ExportRegistry made them.
    std::ofstream out(w.file, std::ios::binary | std::ios::trunc);
    out << *text;
    // The stream buffers its output, so a full disk may show only when the rest is written out.
    // Closing before the test brings such a failure into the stream's state; testing first could
    // report success for a file cut short.
    out.close();
    if (!out)
        throw Refused{"reg export: " + Echo(w.file) + " cannot be written"};
    return 0;
}

int RegImport(const std::string& dir, const Words& w) {
    CheckView(w, "reg import");
    // The view goes along with the file because the keys stand inside it, where InView cannot
    // reach them from here.
    sim::Machine(dir).ImportRegistryFile(w.file, w.view == "32");
    return 0;
}

int SessionStart(const std::string& dir, const Words& w, bool withLogFile) {
    const std::string name = Ansi(w.name, "NAME");
    if (name.empty())
        throw UsageError{"session start: NAME must not be empty"};
    const std::string logFile = Ansi(w.logFile, "PATH");
    // Without the option an empty path is right and starts a session with no log file. With the
    // option it is a mistake, and unchecked it would start such a session unnoticed.
    if (withLogFile && logFile.empty())
        throw UsageError{"session start: --log-file needs a path"};
    const platform::Status status = sim::Machine(dir).StartSession(name, logFile);
    // The machine answers with a status instead of throwing; any nonzero one becomes a refusal
    // with its text, for instance status 183 when a session of this name is running.
    if (status != platform::kSuccess)
        throw Refused{"session start " + Echo(w.name) + ": " + StatusText(status)};
    return 0;
}

int SessionStop(const std::string& dir, const Words& w) {
    // Stopping a session that does not run comes back as status 4201 and so ends in exit status 1;
    // a script that stops sessions as a precaution has to expect that.
    const platform::Status status = sim::Machine(dir).StopSession(Ansi(w.name, "NAME"));
    if (status != platform::kSuccess)
        throw Refused{"session stop " + Echo(w.name) + ": " + StatusText(status)};
    return 0;
}

int Boot(const std::string& dir) {
    const platform::Status status = sim::Machine(dir).Boot();
    // A refusal here does not mean that nothing happened: the sessions are gone even though the
    // command ends with exit status 1, and the message says so.
    if (status != platform::kSuccess)
        throw Refused{"boot: every session was dropped, but the Global Logger session did not start: " +
                      StatusText(status)};
    return 0;
}

// Serves both load and unload; load gives the new state and also picks the command's name for the
// messages.
int DriverLoad(const std::string& dir, const Words& w, bool load) {
    const std::string command = load ? "driver load" : "driver unload";
    const std::string name = ReadDriver(w, command);
    if (!sim::Machine(dir).SetDriverLoaded(name, load))
        throw Refused{command + ": the driver " + name + " is not installed on this machine"};
    return 0;
}

int Drive(const std::string& dir, const Words& w, const CLI::App& drive) {
    const std::string name = ReadDriver(w, "drive");
    std::uint64_t events = sim::kDefaultDriveEvents;
    if (drive.count("--events") > 0) {
        // The count is decimal only, so the hexadecimal form that ReadUnsigned would accept is
        // turned away first. The seed below may be given either way.
        const auto value = w.events.starts_with("0x") || w.events.starts_with("0X")
                               ? std::nullopt
                               : ReadUnsigned(w.events, sim::kMaxDriveEvents);
        if (!value)
            throw UsageError{"drive: --events needs a number from 0 to " +
                             std::to_string(sim::kMaxDriveEvents) + ": " + Echo(w.events)};
        events = *value;
    }
    // The seed is fixed when none is given, so that repeated runs use the same one; it may be any
    // 64-bit number, 0 included.
    std::uint64_t seed = 1;
    if (drive.count("--seed") > 0) {
        const auto value = ReadUnsigned(w.seed, UINT64_MAX);
        if (!value)
            throw UsageError{"drive: --seed needs a number from 0 to " + std::to_string(UINT64_MAX) + ": " +
                             Echo(w.seed)};
        seed = *value;
    }
    switch (sim::Machine(dir).Drive(name, events, seed)) {
    case sim::DriveOutcome::NotInstalled:
        throw Refused{"drive: the driver " + name + " is not installed on this machine"};
    case sim::DriveOutcome::Unloaded:
        throw Refused{"drive: the driver " + name + " is not loaded (brisquel-sim driver load " + name + ")"};
    case sim::DriveOutcome::Done:
        break;
    }
    return 0;
}

// Prints while it reads: the two callbacks append to out, and spill hands it on in pieces, so a
// long log file is never held in memory as one text. The output depends on the header callback
// coming once and before the events, because it opens the JSON object that they and the closing
// brackets continue.
int TraceDump(const std::string& dir, const Words& w) {
    const std::string file = Ansi(w.file, "FILE");
    std::string out;
    const auto spill = [&out](bool always) {
        // Writes once 65536 bytes have gathered, which saves a call per event; always forces out
        // the remainder at the end.
        if (always || out.size() >= 1 << 16) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    };
    // True until an event has been printed. It decides the separator before an event and, after
    // the reading, how the JSON array is closed.
    bool first = true;
    const sim::Machine machine(dir);
    machine.ReadTraceLogFile(
        file,
        [&](const sim::TraceLogHeaderInfo& header) {
            if (w.json) {
                const nlohmann::json head = {{"session", core::AnsiToUtf8(header.sessionName)},
                                             {"logFileMode", header.logFileMode},
                                             {"bufferSize", header.bufferBytes},
                                             {"fileNumber", header.fileNumber},
                                             {"startTime", sim::FileTimeText(header.startTime)}};
                std::string text = head.dump();
                // dump gives a complete object such as {"fileNumber":1}; without its last brace
                // and with the new member appended it reads {"fileNumber":1, "events": [ and stays
                // open for the events.
                text.pop_back(); // the events follow inside the object
                out += text + ", \"events\": [";
            } else {
                char mode[16];
                // The mode is hexadecimal here but a plain decimal number in the JSON form. "0x"
                // with eight digits and the closing null takes 11 of the 16 characters.
                std::snprintf(mode, sizeof mode, "0x%X", header.logFileMode);
                // The buffer size is shown in kilobytes, 65536 bytes as 64 KB, whereas the JSON
                // form keeps the bytes.
                out += "session " + core::AnsiToUtf8(header.sessionName) + ", log file mode " + mode +
                       ", buffer size " + std::to_string(header.bufferBytes / 1024) + " KB, file number " +
                       std::to_string(header.fileNumber) + ", started " +
                       sim::FileTimeText(header.startTime) + "\n";
            }
        },
        [&](const sim::TraceEvent& event) {
            // The conversion is needed for JSON above all: dump throws on a string that is not
            // valid UTF-8, as a code page 1252 text with an accented letter would be.
            const std::string text = core::AnsiToUtf8(std::string(event.text));
            if (w.json) {
                const nlohmann::json e = {{"sequence", event.sequence},
                                          {"time", sim::FileTimeText(event.time)},
                                          {"provider", core::GuidToString(event.provider)},
                                          {"level", event.level},
                                          {"category", event.category},
                                          {"text", text}};
                // The comma goes before every event but the first, so none is left hanging after
                // the last one, whose position is not known while reading.
                out += (first ? "\n" : ",\n") + e.dump();
            } else {
                out += std::to_string(event.sequence) + " " + sim::FileTimeText(event.time) + " " +
                       core::GuidToString(event.provider) + " level " + std::to_string(event.level) +
                       " category " + std::to_string(event.category) + " " + text + "\n";
            }
            first = false;
            spill(false);
        });
    // Without events the array closes on the same line as "events": []}; otherwise the brackets
    // get a line of their own.
    if (w.json)
        out += first ? "]}\n" : "\n]}\n";
    spill(true);
    // stdio may still hold the last bytes; flushing here lets a failure to write them show in the
    // exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int FaultSet(const std::string& dir, const Words& w, const CLI::App& set) {
    sim::Fault fault;
    fault.call = w.call;
    // Checked at once, since a fault for a call that does not exist could never strike and a
    // mistyped name would look like a program that copes with the failure.
    if (!sim::IsFaultCall(fault.call))
        throw UsageError{"fault set: unknown CALL " + Echo(fault.call)};
    const auto status = ReadStatus(w.status);
    if (!status)
        throw UsageError{"fault set: STATUS must be a 32-bit number, decimal or 0x-hexadecimal: " +
                         Echo(w.status)};
    fault.status = *status;
    // Skip and times work together: with --skip 2 --times 1 the first two matching calls pass, the
    // third fails and later ones pass again. An option not given keeps the default of sim::Fault.
    if (set.count("--skip") > 0) {
        const auto value = ReadUnsigned(w.skip, sim::kMaxFaultCount);
        if (!value)
            throw UsageError{"fault set: --skip needs a number from 0 to " +
                             std::to_string(sim::kMaxFaultCount) + ": " + Echo(w.skip)};
        fault.skip = *value;
    }
    if (set.count("--times") > 0) {
        const auto value = ReadUnsigned(w.times, sim::kMaxFaultCount);
        if (!value)
            throw UsageError{"fault set: --times needs a number from 0 to " +
                             std::to_string(sim::kMaxFaultCount) + ": " + Echo(w.times)};
        fault.times = *value;
    }
    fault.match = Ansi(w.match, "TEXT");
    sim::Machine(dir).AddFault(fault);
    return 0;
}

// Declares the commands, parses the line and hands over to the function of the chosen command. A
// new command needs its declaration, its branch in the chain below and a mention in the closing
// message.
int Run(int argc, char** argv) {
    // CLI11 keeps references to these fields and fills them during parse, so w has to outlive app
    // and must not be moved.
    Words w;
    CLI::App app{"Prepares and inspects a simulated Windows machine (see docs/brisquel-sim.md).",
                 "brisquel-sim"};
    app.add_option("--machine", w.machine, "the machine's folder")->required();
    app.require_subcommand(1);

    CLI::App* init = app.add_subcommand("init", "create or reset the machine");
    init->add_option("--windows", w.windows, "MAJOR.MINOR (default 6.1)");
    init->add_option("--arch", w.arch, "x86, x64 (default) or ia64");
    init->add_flag("--wow64", w.wow64, "the program runs under WOW64");
    init->add_option("--drivers", w.drivers, "orvalund,kvel,torsey (default all) or none");
    init->add_flag("--no-admin", w.noAdmin, "the program runs without administrator rights");

    CLI::App* show = app.add_subcommand("show", "print the whole machine as JSON");

    CLI::App* reg = app.add_subcommand("reg", "change, export or import the registry");
    reg->require_subcommand(1);
    CLI::App* regSet = reg->add_subcommand("set", "set a value, creating its key");
    regSet->add_option("KEY", w.key, "HKEY_LOCAL_MACHINE\\...")->required();
    regSet->add_option("NAME", w.name)->required();
    regSet->add_option("TYPE", w.type, "REG_SZ or REG_DWORD")->required();
    regSet->add_option("DATA", w.data)->required();
    CLI::App* regDelete = reg->add_subcommand("delete", "delete a value, or a key with its subkeys");
    regDelete->add_option("KEY", w.key)->required();
    // Not required, because its presence chooses between deleting one value and deleting the whole
    // key.
    regDelete->add_option("NAME", w.name);
    CLI::App* regExport =
        reg->add_subcommand("export", "print or write regedit's text of a key and its subkeys");
    regExport->add_option("KEY", w.key, "default: the whole registry");
    regExport->add_option("--file", w.file, "write this file as regedit does");
    regExport->add_flag("--regedit4", w.regedit4, "REGEDIT4 instead of version 5.00");
    CLI::App* regImport = reg->add_subcommand("import", "load a regedit file of either version");
    regImport->add_option("FILE", w.file)->required();
    // All four write to the same field and leave the judging of its value to CheckView, so that
    // the message names the command.
    for (CLI::App* command : {regSet, regDelete, regExport, regImport})
        command->add_option("--view", w.view, "32: the registry as a 32-bit program sees it (default 64)");

    CLI::App* session = app.add_subcommand("session", "start or stop a session as another tool would");
    session->require_subcommand(1);
    CLI::App* sessionStart = session->add_subcommand("start", "start a session");
    sessionStart->add_option("NAME", w.name)->required();
    sessionStart->add_option("--log-file", w.logFile, "the Windows path of its log file");
    CLI::App* sessionStop = session->add_subcommand("stop", "stop a session");
    sessionStop->add_option("NAME", w.name)->required();

    CLI::App* copy = app.add_subcommand("copy", "copy the machine, consistently, into a new folder");
    copy->add_option("DEST", w.file, "a folder that does not exist yet, or is empty")->required();

    CLI::App* boot = app.add_subcommand("boot", "drop every session and start the Global Logger");

    CLI::App* driver = app.add_subcommand("driver", "unload or load an installed driver");
    driver->require_subcommand(1);
    CLI::App* driverUnload = driver->add_subcommand("unload", "unload a driver: its providers unregister");
    driverUnload->add_option("DRIVER", w.driver, "orvalund, kvel or torsey")->required();
    CLI::App* driverLoad = driver->add_subcommand("load", "load a driver: its providers register");
    driverLoad->add_option("DRIVER", w.driver, "orvalund, kvel or torsey")->required();

    CLI::App* drive = app.add_subcommand("drive", "make a loaded driver write events");
    drive->add_option("DRIVER", w.driver, "orvalund, kvel or torsey")->required();
    drive->add_option("--events", w.events, "how many (default 1000)");
    drive->add_option("--seed", w.seed, "the same seed gives the same events (default 1)");

    CLI::App* trace = app.add_subcommand("trace", "read the machine's log files");
    trace->require_subcommand(1);
    CLI::App* traceDump = trace->add_subcommand("dump", "print the events of a log file");
    traceDump->add_option("FILE", w.file, "the log file's Windows path")->required();
    traceDump->add_flag("--json", w.json, "as one JSON object");

    CLI::App* fault = app.add_subcommand("fault", "make the program's platform calls fail");
    fault->require_subcommand(1);
    CLI::App* faultSet = fault->add_subcommand("set", "make a call fail");
    faultSet->add_option("CALL", w.call)->required();
    faultSet->add_option("STATUS", w.status)->required();
    faultSet->add_option("--skip", w.skip, "let the first K matching calls pass");
    faultSet->add_option("--times", w.times, "fail the next N matching calls (default: all)");
    faultSet->add_option("--match", w.match, "only calls whose name argument contains TEXT");
    CLI::App* faultClear = fault->add_subcommand("clear", "remove every fault");

    try {
        // The clauses for help must stand before the one for ParseError: CLI11 derives the help
        // requests from it, and the general clause would report them as usage errors.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& error) {
        std::string message = Echo(error.what()); // CLI11 repeats the words it could not use
        // A CLI11 message may have several lines; they are joined with blanks to keep the promise
        // of one line per failure.
        std::replace(message.begin(), message.end(), '\n', ' ');
        throw UsageError{message + " (brisquel-sim --help shows the commands)"};
    }
    // required() asks only that the option be there; an empty folder name, as from an unset shell
    // variable in quotes, gets past it and is stopped here.
    if (w.machine.empty())
        throw UsageError{"--machine needs a folder"};
    const std::string& dir = w.machine;
    // A subcommand converts to true when the command line chose it. The chain tests the commands
    // that do the work, not the groups reg, session, driver, trace and fault, since a group is
    // true as well whenever one of its members is.
    if (*init)
        return Init(dir, w, *init);
    if (*show) {
        std::cout << sim::Machine(dir).ShowJson();
        return 0;
    }
    if (*regSet)
        return RegSet(dir, w);
    if (*regDelete)
        return RegDelete(dir, w, regDelete->count("NAME") > 0);
    if (*regExport)
        return RegExport(dir, w, regExport->count("KEY") > 0, regExport->count("--file") > 0);
    if (*regImport)
        return RegImport(dir, w);
    if (*sessionStart)
        return SessionStart(dir, w, sessionStart->count("--log-file") > 0);
    if (*sessionStop)
        return SessionStop(dir, w);
    if (*boot)
        return Boot(dir);
    // The conversion of a subcommand to bool is explicit in CLI11, so passing it as an argument
    // needs the cast; in a condition it happens by itself.
    if (*driverUnload || *driverLoad)
        return DriverLoad(dir, w, static_cast<bool>(*driverLoad));
    if (*drive)
        return Drive(dir, w, *drive);
    if (*traceDump)
        return TraceDump(dir, w);
    if (*copy) {
        sim::Machine(dir).CopyTo(w.file);
        return 0;
    }
    if (*faultSet)
        return FaultSet(dir, w, *faultSet);
    if (*faultClear) {
        sim::Machine(dir).ClearFaults();
        return 0;
    }
    // parse already refuses a line without a command, so this is reached when a command has been
    // declared above but has no branch in the chain.
    throw UsageError{
        "a command is required: init, show, reg, session, boot, driver, drive, trace, copy or fault"};
}

} // namespace

// Turns the exceptions of the commands into one line on standard error and an exit status: 2 for a
// UsageError, 1 for all others. The clause for MachineError stands before the one for
// std::exception, so that it would still be reached if the two came to be handled differently. The
// last clause keeps a thrown object of another type from ending the process through
// std::terminate.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const UsageError& error) {
        std::cerr << "brisquel-sim: " << error.message << "\n";
        return 2;
    } catch (const Refused& error) {
        std::cerr << "brisquel-sim: " << error.message << "\n";
        return 1;
    } catch (const sim::MachineError& error) {
        std::cerr << "brisquel-sim: " << error.what() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "brisquel-sim: " << error.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "brisquel-sim: internal error\n";
        return 1;
    }
}
