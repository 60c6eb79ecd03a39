// brisquel-sim: prepares and inspects a simulated Windows machine (see docs/brisquel-sim.md).
//
// Exit status: 0 on success; 1 when the machine refuses the action or cannot be used (no machine in the
// folder, or a damaged machine file); 2 on a usage error. Every failure prints one line on standard error.
//
// The command line is read by hand: its fixed form has values that look like options (a REG_SZ datum "-1",
// a negative HRESULT) and texts that may be empty.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/Ansi.h"
#include "platform/sim/SimMachine.h"

namespace {

namespace sim = platform::sim;

constexpr const char* kUsage =
    "usage: brisquel-sim --machine DIR init [--windows MAJOR.MINOR] [--arch x86|x64|ia64] [--wow64] "
    "[--drivers LIST] [--no-admin]\n"
    "       brisquel-sim --machine DIR show\n"
    "       brisquel-sim --machine DIR reg set KEY NAME REG_SZ|REG_DWORD DATA\n"
    "       brisquel-sim --machine DIR reg delete KEY [NAME]\n"
    "       brisquel-sim --machine DIR session start NAME [--log-file PATH]\n"
    "       brisquel-sim --machine DIR session stop NAME\n"
    "       brisquel-sim --machine DIR boot\n"
    "       brisquel-sim --machine DIR fault set CALL STATUS [--skip K] [--times N] [--match TEXT]\n"
    "       brisquel-sim --machine DIR fault clear\n";

struct UsageError {
    std::string message;
};

struct Refused {
    std::string message;
};

// The words of one command: its positional arguments and the options it knows (name to value; flags have "").
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;

    bool Has(const std::string& name) const { return options.count(name) > 0; }
    std::optional<std::string> Value(const std::string& name) const {
        const auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

// Splits args into positional words and the command's options. valued: options that take a value; flags:
// options that do not. "--" ends the options; a word with one dash is positional (a datum such as "-1").
Arguments ReadArguments(const std::vector<std::string>& args, std::size_t from, const std::string& command,
                        const std::vector<std::string>& valued, const std::vector<std::string>& flags) {
    Arguments result;
    bool optionsEnded = false;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (optionsEnded || !word.starts_with("--")) {
            result.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
            if (equals != std::string::npos) {
                result.options[name] = word.substr(equals + 1);
            } else {
                if (i + 1 >= args.size())
                    throw UsageError{command + ": " + name + " needs a value"};
                result.options[name] = args[++i];
            }
        } else if (std::find(flags.begin(), flags.end(), name) != flags.end() &&
                   equals == std::string::npos) {
            result.options[name] = "";
        } else {
            throw UsageError{command + ": unknown option " + word};
        }
    }
    return result;
}

void ExpectCount(const Arguments& arguments, std::size_t least, std::size_t most, const std::string& command,
                 const std::string& form) {
    const std::size_t count = arguments.positional.size();
    if (count < least || count > most)
        throw UsageError{command + ": expected " + form};
}

// Decimal or 0x-hexadecimal, at most max.
std::optional<std::uint64_t> ReadUnsigned(std::string_view text, std::uint64_t max) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

// A status: decimal (an HRESULT may be given negative) or 0x-hexadecimal, 32 bits.
std::optional<std::uint32_t> ReadStatus(std::string_view text) {
    if (text.starts_with("-")) {
        const auto magnitude = ReadUnsigned(text.substr(1), 0x80000000u);
        if (!magnitude || text.substr(1).starts_with("0x") || text.substr(1).starts_with("0X"))
            return std::nullopt;
        return static_cast<std::uint32_t>(0x100000000ull - *magnitude);
    }
    const auto value = ReadUnsigned(text, 0xFFFFFFFFu);
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

std::string Ansi(const std::string& text, const std::string& what) {
    const auto ansi = sim::Utf8ToAnsi(text);
    if (!ansi)
        throw UsageError{what + " holds a character outside Windows code page 1252"};
    return *ansi;
}

// KEY must be a full path beginning with HKEY_LOCAL_MACHINE\ and naming a key below it.
std::string ReadKeyPath(const std::string& text) {
    constexpr std::string_view kPrefix = "HKEY_LOCAL_MACHINE\\";
    std::string_view rest = text;
    if (!rest.starts_with(kPrefix))
        throw UsageError{"KEY must begin with HKEY_LOCAL_MACHINE\\: " + text};
    rest.remove_prefix(kPrefix.size());
    if (!rest.empty() && rest.back() == '\\')
        rest.remove_suffix(1);
    if (rest.empty() || rest.front() == '\\' || rest.find("\\\\") != std::string_view::npos)
        throw UsageError{"KEY must name a key below HKEY_LOCAL_MACHINE, without empty names: " + text};
    return Ansi(std::string(kPrefix) + std::string(rest), "KEY");
}

std::string StatusText(platform::Status status) {
    switch (status) {
    case platform::kErrorAlreadyExists:
        return "status 183: a session of this name is running";
    case platform::kErrorWmiInstanceNotFound:
        return "status 4201: no session of this name is running";
    case platform::kErrorBadPathname:
        return "status 161: another session writes this log file";
    case platform::kErrorNoSystemResources:
        return "status 1450: 64 sessions are running";
    case platform::kErrorPathNotFound:
        return "status 3: the log file's folder does not exist or the path is refused";
    case platform::kErrorInvalidParameter:
        return "status 87: invalid session properties";
    default:
        return "status " + std::to_string(status);
    }
}

int Init(const std::string& dir, const std::vector<std::string>& args, std::size_t from) {
    const Arguments a =
        ReadArguments(args, from, "init", {"--windows", "--arch", "--drivers"}, {"--wow64", "--no-admin"});
    ExpectCount(a, 0, 0, "init", "no arguments besides its options");
    sim::MachineOptions options;
    if (const auto windows = a.Value("--windows")) {
        const std::size_t dot = windows->find('.');
        const auto major =
            dot == std::string::npos ? std::nullopt : ReadUnsigned(windows->substr(0, dot), 0xFFFFFFFFu);
        const auto minor =
            dot == std::string::npos ? std::nullopt : ReadUnsigned(windows->substr(dot + 1), 0xFFFFFFFFu);
        if (!major || !minor || windows->starts_with("0x") || windows->substr(dot + 1).starts_with("0x"))
            throw UsageError{"init: --windows needs MAJOR.MINOR, for instance 6.1: " + *windows};
        options.windowsMajor = static_cast<std::uint32_t>(*major);
        options.windowsMinor = static_cast<std::uint32_t>(*minor);
    }
    if (const auto arch = a.Value("--arch")) {
        const auto architecture = sim::ArchitectureFromName(*arch);
        if (!architecture)
            throw UsageError{"init: --arch must be x86, x64 or ia64: " + *arch};
        options.architecture = *architecture;
    }
    options.wow64 = a.Has("--wow64");
    if (options.wow64 && options.architecture == sim::Architecture::X86)
        throw UsageError{"init: --wow64 needs 64-bit Windows (--arch x64 or ia64)"};
    options.admin = !a.Has("--no-admin");
    if (const auto list = a.Value("--drivers")) {
        options.drivers.clear();
        if (*list != "none") {
            std::size_t start = 0;
            while (true) {
                const std::size_t comma = list->find(',', start);
                const std::string name =
                    list->substr(start, comma == std::string::npos ? comma : comma - start);
                if (std::find(std::begin(sim::kDriverNames), std::end(sim::kDriverNames), name) ==
                    std::end(sim::kDriverNames))
                    throw UsageError{
                        "init: --drivers takes orvalund, kvel, torsey (comma-separated) or none: " + *list};
                if (std::find(options.drivers.begin(), options.drivers.end(), name) == options.drivers.end())
                    options.drivers.push_back(name);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        }
        // The installed drivers are a set: kept in the one order of kDriverNames, whatever the order given.
        std::vector<std::string> installed;
        for (const auto name : sim::kDriverNames) {
            if (std::find(options.drivers.begin(), options.drivers.end(), name) != options.drivers.end())
                installed.emplace_back(name);
        }
        options.drivers = std::move(installed);
    }
    sim::Machine::Create(dir, options);
    return 0;
}

int Reg(const std::string& dir, const std::vector<std::string>& args, std::size_t from) {
    if (from >= args.size() || (args[from] != "set" && args[from] != "delete"))
        throw UsageError{"reg: expected set or delete"};
    const std::string verb = args[from];
    const Arguments a = ReadArguments(args, from + 1, "reg " + verb, {}, {});
    if (verb == "set") {
        ExpectCount(a, 4, 4, "reg set", "KEY NAME REG_SZ|REG_DWORD DATA");
        const std::string key = ReadKeyPath(a.positional[0]);
        const std::string name = Ansi(a.positional[1], "NAME");
        const std::string& type = a.positional[2];
        sim::RegValue value;
        if (type == "REG_SZ") {
            value = sim::RegString(Ansi(a.positional[3], "DATA"));
        } else if (type == "REG_DWORD") {
            const auto number = ReadUnsigned(a.positional[3], 0xFFFFFFFFu);
            if (!number)
                throw UsageError{
                    "reg set: REG_DWORD data must be a number from 0 to 4294967295 (decimal or 0x): " +
                    a.positional[3]};
            value = sim::RegDword(static_cast<std::uint32_t>(*number));
        } else {
            throw UsageError{"reg set: the type must be REG_SZ or REG_DWORD: " + type};
        }
        sim::Machine(dir).SetValue(key, name, value);
        return 0;
    }
    ExpectCount(a, 1, 2, "reg delete", "KEY [NAME]");
    const std::string key = ReadKeyPath(a.positional[0]);
    sim::Machine machine(dir);
    if (a.positional.size() == 2) {
        if (!machine.DeleteValue(key, Ansi(a.positional[1], "NAME")))
            throw Refused{"reg delete: no value \"" + a.positional[1] + "\" in " + a.positional[0]};
    } else if (!machine.DeleteKeyTree(key)) {
        throw Refused{"reg delete: no key " + a.positional[0]};
    }
    return 0;
}

int Session(const std::string& dir, const std::vector<std::string>& args, std::size_t from) {
    if (from >= args.size() || (args[from] != "start" && args[from] != "stop"))
        throw UsageError{"session: expected start or stop"};
    const std::string verb = args[from];
    if (verb == "start") {
        const Arguments a = ReadArguments(args, from + 1, "session start", {"--log-file"}, {});
        ExpectCount(a, 1, 1, "session start", "NAME [--log-file PATH]");
        const std::string name = Ansi(a.positional[0], "NAME");
        if (name.empty())
            throw UsageError{"session start: NAME must not be empty"};
        const std::string logFile = Ansi(a.Value("--log-file").value_or(""), "PATH");
        if (a.Has("--log-file") && logFile.empty())
            throw UsageError{"session start: --log-file needs a path"};
        const platform::Status status = sim::Machine(dir).StartSession(name, logFile);
        if (status != platform::kSuccess)
            throw Refused{"session start " + a.positional[0] + ": " + StatusText(status)};
        return 0;
    }
    const Arguments a = ReadArguments(args, from + 1, "session stop", {}, {});
    ExpectCount(a, 1, 1, "session stop", "NAME");
    const platform::Status status = sim::Machine(dir).StopSession(Ansi(a.positional[0], "NAME"));
    if (status != platform::kSuccess)
        throw Refused{"session stop " + a.positional[0] + ": " + StatusText(status)};
    return 0;
}

int Fault(const std::string& dir, const std::vector<std::string>& args, std::size_t from) {
    if (from >= args.size() || (args[from] != "set" && args[from] != "clear"))
        throw UsageError{"fault: expected set or clear"};
    if (args[from] == "clear") {
        const Arguments a = ReadArguments(args, from + 1, "fault clear", {}, {});
        ExpectCount(a, 0, 0, "fault clear", "no arguments");
        sim::Machine(dir).ClearFaults();
        return 0;
    }
    const Arguments a = ReadArguments(args, from + 1, "fault set", {"--skip", "--times", "--match"}, {});
    ExpectCount(a, 2, 2, "fault set", "CALL STATUS [--skip K] [--times N] [--match TEXT]");
    sim::Fault fault;
    fault.call = a.positional[0];
    if (!sim::IsFaultCall(fault.call))
        throw UsageError{"fault set: unknown CALL " + fault.call};
    const auto status = ReadStatus(a.positional[1]);
    if (!status)
        throw UsageError{"fault set: STATUS must be a 32-bit number, decimal or 0x-hexadecimal: " +
                         a.positional[1]};
    fault.status = *status;
    if (const auto skip = a.Value("--skip")) {
        const auto value = ReadUnsigned(*skip, UINT64_MAX);
        if (!value)
            throw UsageError{"fault set: --skip needs a number of 0 or more: " + *skip};
        fault.skip = *value;
    }
    if (const auto times = a.Value("--times")) {
        const auto value = ReadUnsigned(*times, UINT64_MAX);
        if (!value)
            throw UsageError{"fault set: --times needs a number of 0 or more: " + *times};
        fault.times = *value;
    }
    fault.match = Ansi(a.Value("--match").value_or(""), "TEXT");
    sim::Machine(dir).AddFault(fault);
    return 0;
}

int Run(const std::vector<std::string>& args) {
    std::optional<std::string> dir;
    std::size_t at = 0;
    while (at < args.size() && args[at].starts_with("-")) {
        const std::string& word = args[at];
        if (word == "--help" || word == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (word == "--machine") {
            if (at + 1 >= args.size())
                throw UsageError{"--machine needs a folder"};
            dir = args[at + 1];
            at += 2;
        } else if (word.starts_with("--machine=")) {
            dir = word.substr(10);
            ++at;
        } else {
            throw UsageError{"unknown option " + word};
        }
    }
    if (!dir || dir->empty())
        throw UsageError{"--machine DIR is required (brisquel-sim --help shows the commands)"};
    if (at >= args.size())
        throw UsageError{"a command is required: init, show, reg, session, boot or fault"};
    const std::string& command = args[at];
    if (command == "init")
        return Init(*dir, args, at + 1);
    if (command == "show") {
        ExpectCount(ReadArguments(args, at + 1, "show", {}, {}), 0, 0, "show", "no arguments");
        std::cout << sim::Machine(*dir).ShowJson();
        return 0;
    }
    if (command == "reg")
        return Reg(*dir, args, at + 1);
    if (command == "session")
        return Session(*dir, args, at + 1);
    if (command == "boot") {
        ExpectCount(ReadArguments(args, at + 1, "boot", {}, {}), 0, 0, "boot", "no arguments");
        const platform::Status status = sim::Machine(*dir).Boot();
        if (status != platform::kSuccess)
            throw Refused{"boot: every session was dropped, but the Global Logger session did not start: " +
                          StatusText(status)};
        return 0;
    }
    if (command == "fault")
        return Fault(*dir, args, at + 1);
    throw UsageError{"unknown command " + command + " (init, show, reg, session, boot or fault)"};
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return Run(args);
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
    }
}
