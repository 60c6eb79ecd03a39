/*
 * Answers the tool's questions about the machine from a simulated one kept in a folder. Parsing
 * the command line fills dir_ through AddOptions; Open must come next, as it points the platform
 * layer at that folder, and the queries follow. Queries about sessions, registry and boot build a
 * sim::Machine from the folder when called and keep none, so a query made after a command does not
 * reuse an object from before it. Queries about files turn a Windows path into a path below the
 * folder and then ask the Linux file system.
 */
#include "tools/brisquel-ctl/SimHost.h"

#include <algorithm>
#include <ostream>
#include <system_error>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "core/Ansi.h"
#include "machine/Machine.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/WindowsPaths.h"

namespace ctl {
namespace {

namespace sim = machine;

// The path with its root key in front, the form in which the queries here hand it to the simulated
// machine.
const std::string kGlobalLoggerKey = "HKEY_LOCAL_MACHINE\\" + std::string(kGlobalLoggerKeyPath);
// The values of the Global Logger key and of its provider subkeys that the program writes.
constexpr std::string_view kKeyValues[] = {"Start", "FileName", "FlushTimer", "EnableKernelFlags"};
constexpr std::string_view kSubkeyValues[] = {"Flags", "Level"};

// Looks up just the given names; the result has them in the order of the table, and one that is
// absent is left out. N is deduced from the array, so a longer table needs no other change.
template <std::size_t N>
std::vector<RegistryValue> ValuesOf(const sim::Machine& machine, const std::string& key,
                                    const std::string_view (&names)[N]) {
    std::vector<RegistryValue> values;
    for (const std::string_view name : names) {
        if (const std::optional<sim::RegValue> value = machine.Value(key, name))
            values.push_back({std::string(name), value->type, value->data});
    }
    return values;
}

// The driver of a provider subkey's name (a GUID, with or without braces), or null.
const core::DriverEntry* DriverOfProvider(const std::string& name) {
    // A subkey may have any name; one that is not a GUID belongs to no driver.
    const std::optional<core::Guid> guid = core::GuidFromString(name);
    if (!guid)
        return nullptr;
    for (const core::DriverEntry& driver : core::Drivers()) {
        // The second GUID counts only for a driver that has two providers; for a single-provider
        // driver it is ignored.
        if (driver.firstProviderGuid == *guid ||
            (!driver.singleProvider && driver.secondProviderGuid == *guid))
            return &driver;
    }
    return nullptr;
}

// A platform call that finds the machine damaged ends the command: Main reports it.
[[noreturn]] void ThrowMachineError(const sim::MachineError& error) {
    // throw makes a copy of the error, so what is caught does not depend on the reference passed
    // in.
    throw error;
}

} // namespace

void SimHost::AddOptions(CLI::App& cli) {
    // dir_ is bound by reference and filled when the command line is parsed, so this object must
    // still exist then. The variable is read only when the option is not given, and it satisfies
    // required() too.
    cli.add_option("--machine", dir_, "the folder of the simulated machine")
        ->envname("BRISQUEL_MACHINE")
        ->required();
}

// A folder that cannot be used is reported here and gives false. The handler is set only after
// UseMachine succeeds, and stays for later platform calls, whose errors then pass through as
// exceptions.
bool SimHost::Open(std::ostream& err) {
    try {
        platform::sim::UseMachine(dir_);
        platform::sim::SetMachineErrorHandler(&ThrowMachineError);
    } catch (const std::exception& error) {
        err << "brisquel-ctl: " << error.what() << "\n";
        return false;
    }
    return true;
}

std::string SimHost::ConfigPathHint(const std::string& path) {
    // A path beginning with "/", "~" or "." looks like a Linux path: "./Kvel.bqc" gets the hint,
    // "C:\Support\Kvel.bqc" and "Kvel.bqc" get an empty string. The test for empty comes first
    // because path[0] is read after it.
    if (path.empty() || (path[0] != '/' && path[0] != '~' && path[0] != '.'))
        return {};
    return "on the simulated machine a file is named by its Windows path: C:\\Support\\Kvel.bqc is " + dir_ +
           "/drive_c/Support/Kvel.bqc";
}

std::optional<std::string> SimHost::ProgramPath(const std::string& argument) {
    return core::Utf8ToAnsi(argument); // a Linux command line is UTF-8
}

bool SimHost::IsAdministrator() {
    // The right is a setting of the simulated machine; the Linux user who runs the tool plays no
    // part.
    return sim::Machine(dir_).Options().admin;
}

SessionState SimHost::Session(std::string_view sessionName, std::span<const core::Guid> providers) {
    const std::optional<sim::SessionInfo> info = sim::Machine(dir_).FindSession(sessionName);
    SessionState session;
    // A session that is not found is no error: the state is returned as constructed, without the
    // running mark.
    if (!info)
        return session;
    session.running = true;
    session.logFileName = info->logFileName;
    session.logFileMode = info->logFileMode;
    session.maximumFileSize = info->maximumFileSize;
    session.flushTimer = info->flushTimer;
    for (const sim::ProviderInfo& provider : info->providers) {
        // Only providers the caller asked about are passed on; others enabled in the session are
        // dropped without notice.
        if (std::find(providers.begin(), providers.end(), provider.guid) != providers.end())
            session.providers.push_back({provider.guid, provider.level, provider.flags});
    }
    const sim::SessionStatistics& statistics = info->statistics;
    // The values go in by position, so this order must follow the fields of SessionStatistics in
    // Status.h; two counts exchanged would still compile.
    session.statistics = {statistics.bufferSize,         statistics.numberOfBuffers,
                          statistics.freeBuffers,        statistics.eventsLost,
                          statistics.buffersWritten,     statistics.logBuffersLost,
                          statistics.realTimeBuffersLost};
    // Without this information logFile stays without a value, which the texts and JSON treat as
    // nothing to tell about a file.
    if (const std::optional<sim::Machine::LogFiles> files = sim::Machine(dir_).SessionLogFiles(sessionName))
        session.logFile = LogFileState{files->current, files->size, files->number, files->count};
    return session;
}

GlobalLoggerRegistry SimHost::GlobalLogger() {
    // One machine object serves all the reads below, from the key's existence to its subkeys.
    const sim::Machine machine(dir_);
    GlobalLoggerRegistry registry;
    registry.keyExists = machine.KeyExists(kGlobalLoggerKey);
    // Without the key there is no write time, value or subkey to read, so the rest stays empty.
    if (!registry.keyExists)
        return registry;
    registry.lastWriteTime = machine.KeyWriteTime(kGlobalLoggerKey);
    registry.values = ValuesOf(machine, kGlobalLoggerKey, kKeyValues);
    const std::vector<std::string> loaded = machine.LoadedDrivers();
    for (const std::string& name : machine.Subkeys(kGlobalLoggerKey)) {
        const std::string key = kGlobalLoggerKey + "\\" + name;
        // A provider registers when its driver loads; a GUID of no driver is never registered.
        const core::DriverEntry* driver = DriverOfProvider(name);
        // The loaded drivers are compared by the lower-case name of DriverName, with an exact
        // match. The null test comes first because DriverName needs an entry.
        const bool registered =
            driver != nullptr && std::find(loaded.begin(), loaded.end(), DriverName(*driver)) != loaded.end();
        registry.subkeys.push_back({name, ValuesOf(machine, key, kSubkeyValues), registered});
    }
    return registry;
}

LastBoot SimHost::LastBootOfSystem() {
    LastBoot boot;
    if (const std::optional<sim::BootRecord> record = sim::Machine(dir_).LastBoot()) {
        boot.time = record->time;
        // The session ran only if it was armed and started with status 0. Armed with status 5
        // gives false, and the 5 is kept below for the report. Without a boot record these fields
        // are not touched.
        boot.globalLoggerRan = record->armed && record->status == 0;
        boot.globalLoggerStatus = record->status;
    }
    return boot;
}

std::string SimHost::ComputerName() {
    // gethostname need not end a name that it cuts short. The array starts as zeros and the last
    // byte is withheld from the call, so the text is terminated in any case.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "computer";
    return name;
}

std::optional<std::string> SimHost::LocalPath(const std::string& windowsPath) {
    std::filesystem::path host;
    // A result other than 0 means the path could not be resolved, and no path is given.
    if (platform::sim::ResolveWindowsPath(dir_, windowsPath, &host) != 0)
        return std::nullopt;
    return host.string();
}

std::optional<std::uint64_t> SimHost::FreeBytes(const std::string& windowsPath) {
    std::filesystem::path host;
    if (platform::sim::ResolveWindowsPath(dir_, windowsPath, &host) != 0)
        return std::nullopt;
    std::error_code error;
    // Asks about the folder, so the file itself need not exist yet. The form with error_code
    // reports failure as no value instead of throwing.
    const std::filesystem::space_info space = std::filesystem::space(host.parent_path(), error);
    if (error)
        return std::nullopt;
    // available is what a process without special rights can use; it can be less than the free
    // space.
    return space.available;
}

std::optional<std::uint64_t> SimHost::FileSize(const std::string& windowsPath) {
    std::filesystem::path host;
    if (platform::sim::ResolveWindowsPath(dir_, windowsPath, &host) != 0)
        return std::nullopt;
    std::error_code error;
    // A missing file and an unresolvable path both end as no value, so the caller cannot tell them
    // apart from the result.
    const std::uintmax_t size = std::filesystem::file_size(host, error);
    if (error)
        return std::nullopt;
    return size;
}

} // namespace ctl
