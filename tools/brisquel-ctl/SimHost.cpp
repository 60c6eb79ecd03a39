#include "SimHost.h"

#include <algorithm>
#include <cctype>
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

const std::string kGlobalLoggerKey = "HKEY_LOCAL_MACHINE\\" + std::string(kGlobalLoggerKeyPath);
// The values of the Global Logger key and of its provider subkeys that the program writes.
constexpr std::string_view kKeyValues[] = {"Start", "FileName", "FlushTimer", "EnableKernelFlags"};
constexpr std::string_view kSubkeyValues[] = {"Flags", "Level"};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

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

// A platform call that finds the machine damaged ends the command: Main reports it.
[[noreturn]] void ThrowMachineError(const sim::MachineError& error) {
    throw error;
}

} // namespace

void SimHost::AddOptions(CLI::App& cli) {
    cli.add_option("--machine", dir_, "the folder of the simulated machine")
        ->envname("BRISQUEL_MACHINE")
        ->required();
}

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
    if (path.empty() || (path[0] != '/' && path[0] != '~' && path[0] != '.'))
        return {};
    return "on the simulated machine a file is named by its Windows path: C:\\Support\\Kvel.bqc is " + dir_ +
           "/drive_c/Support/Kvel.bqc";
}

std::optional<std::string> SimHost::ProgramPath(const std::string& argument) {
    return core::Utf8ToAnsi(argument); // a Linux command line is UTF-8
}

bool SimHost::IsAdministrator() {
    return sim::Machine(dir_).Options().admin;
}

SessionState SimHost::Session(std::string_view sessionName, std::span<const core::Guid> providers) {
    const std::optional<sim::SessionInfo> info = sim::Machine(dir_).FindSession(sessionName);
    SessionState session;
    if (!info)
        return session;
    session.running = true;
    session.logFileName = info->logFileName;
    session.logFileMode = info->logFileMode;
    session.maximumFileSize = info->maximumFileSize;
    session.flushTimer = info->flushTimer;
    for (const sim::ProviderInfo& provider : info->providers) {
        if (std::find(providers.begin(), providers.end(), provider.guid) != providers.end())
            session.providers.push_back({provider.guid, provider.level, provider.flags});
    }
    return session;
}

GlobalLoggerRegistry SimHost::GlobalLogger() {
    const sim::Machine machine(dir_);
    GlobalLoggerRegistry registry;
    registry.keyExists = machine.KeyExists(kGlobalLoggerKey);
    if (!registry.keyExists)
        return registry;
    registry.values = ValuesOf(machine, kGlobalLoggerKey, kKeyValues);
    const std::string prefix = Lower(kGlobalLoggerKey) + "\\";
    for (const std::string& key : machine.Keys()) {
        if (!Lower(key).starts_with(prefix))
            continue;
        const std::string name = key.substr(prefix.size());
        if (name.find('\\') == std::string::npos)
            registry.subkeys.push_back({name, ValuesOf(machine, key, kSubkeyValues)});
    }
    return registry;
}

std::string SimHost::ComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "computer";
    return name;
}

std::optional<std::string> SimHost::LocalPath(const std::string& windowsPath) {
    std::filesystem::path host;
    if (platform::sim::ResolveWindowsPath(dir_, windowsPath, &host) != 0)
        return std::nullopt;
    return host.string();
}

std::optional<std::uint64_t> SimHost::FreeBytes(const std::string& windowsPath) {
    std::filesystem::path host;
    if (platform::sim::ResolveWindowsPath(dir_, windowsPath, &host) != 0)
        return std::nullopt;
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(host.parent_path(), error);
    if (error)
        return std::nullopt;
    return space.available;
}

} // namespace ctl
