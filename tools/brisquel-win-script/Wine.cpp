/*
 * Prepares and runs host processes for a Wine run. One Wine prefix is built under a lock and kept;
 * each RunPrefix copies its registry files into a temporary folder and borrows its system folders
 * through symlinks. VirtualDisplay starts an X server and keeps its key files and logs in the
 * folder it is given. Every command goes through StartProcess and is collected by WaitProcess,
 * which rely on each child leading its own process group. Cleanup runs in order: the Wine server
 * ends first, then the links and the folder go.
 */
#include "tools/brisquel-win-script/Wine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "machine/UniqueFd.h"
#include "platform/remote/Channel.h"

extern char** environ;

namespace winscript {
namespace {

namespace fs = std::filesystem;

// A variable that is set but empty counts as unset, so the fallback applies.
std::string Variable(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// Runs a command to its end (within seconds) and fails unless it succeeded.
void RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& variables,
                const fs::path& log, int seconds) {
    const int status = WaitProcess(StartProcess(args, variables, fs::current_path(), log), seconds);
    // A command killed for running over its time fails here too: WaitProcess returns 137 for it
    // (128 + SIGKILL's 9).
    if (status != 0)
        throw std::runtime_error(args.front() + " " + (args.size() > 1 ? args[1] : "") +
                                 " failed with status " + std::to_string(status) + " (see " + log.string() +
                                 ")");
}

std::vector<std::string> PrefixVariables(const fs::path& prefix) {
    // No debugger on a crash: the run ends at once. Mono and Gecko are never installed.
    return {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe="};
}

// The prepared prefix: made by wineboot once, with Wine's windows inside one virtual desktop of the screen's
// size, so that Wine itself, not an X window manager, decides which window is active. A lock keeps two first
// runs from making it at once.
void Prepare(const WineSettings& settings) {
    // The marker is written last, so a prefix without it was left half made and is built again
    // from nothing. The lock file lies beside the prefix, not in it, because remove_all would
    // otherwise delete it while it is held.
    const fs::path ready = settings.prefix / ".brisquel-ready";
    fs::create_directories(settings.prefix.parent_path());
    const machine::UniqueFd lock(
        ::open((settings.prefix.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.Valid() || ::flock(lock.Get(), LOCK_EX) != 0)
        throw std::runtime_error("cannot lock " + settings.prefix.string() + ".lock");
    // Checked only once the lock is held: a run that waited here for another to finish finds the
    // marker and uses that prefix.
    if (fs::exists(ready))
        return;
    fs::remove_all(settings.prefix);
    fs::create_directories(settings.prefix);
    const std::vector<std::string> variables = PrefixVariables(settings.prefix);
    const fs::path log = settings.prefix.string() + ".log";
    RunCommand({settings.wine.string(), "wineboot", "-i"}, variables, log, 600);
    const std::string explorer = "HKCU\\Software\\Wine\\Explorer";
    RunCommand({settings.wine.string(), "reg", "add", explorer, "/v", "Desktop", "/d", "Default", "/f"},
               variables, log, 120);
    // The size has to match the screen that VirtualDisplay gives Xvfb.
    RunCommand({settings.wine.string(), "reg", "add", explorer + "\\Desktops", "/v", "Default", "/d",
                "1280x1024", "/f"},
               variables, log, 120);
    // Waits for the Wine server to exit, by which time it has written the registry to the .reg
    // files that RunPrefix copies.
    RunCommand({settings.wineserver.string(), "-w"}, variables, log, 120);
    std::ofstream(ready) << "prepared\n";
}

fs::path NewFolder() {
    // mkdtemp overwrites the six X's in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "brisquel-win-script-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

// Two digits stand for a byte, so 16 bytes take the token's first 32 characters; a shorter token
// would give a shorter result without an error.
std::string RandomHex(std::size_t bytes) {
    return platform::remote::NewToken().substr(0, bytes * 2);
}

} // namespace

WineSettings WineSettings::FromEnvironment() {
    WineSettings settings;
    settings.wine = Variable("BRISQUEL_WINE", "/usr/lib/wine/wine64");
    settings.wineserver = Variable("BRISQUEL_WINESERVER", "/usr/lib/wine/wineserver64");
    // With neither XDG_CACHE_HOME nor HOME set, the prefix is
    // /tmp/.cache/brisquel/wine-script-prefix.
    const std::string cache = Variable("XDG_CACHE_HOME", Variable("HOME", "/tmp") + "/.cache");
    settings.prefix = Variable("BRISQUEL_WIN_SCRIPT_PREFIX", cache + "/brisquel/wine-script-prefix");
    settings.timeoutSeconds = std::atoi(Variable("BRISQUEL_WIN_SCRIPT_TIMEOUT", "300").c_str());
    // atoi gives 0 for text that is no number, so that falls back to 300 as zero and negative
    // values do.
    if (settings.timeoutSeconds <= 0)
        settings.timeoutSeconds = 300;
    return settings;
}

// Only a reference to settings is kept, and Remove reads it again, so the settings must outlive
// this object.
RunPrefix::RunPrefix(const WineSettings& settings, const fs::path& machineDrive) : settings_(settings) {
    Prepare(settings);
    folder_ = NewFolder();
    path_ = folder_ / "prefix";
    try {
        fs::create_directories(path_ / "dosdevices");
        for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
            fs::copy_file(settings.prefix / file, path_ / file);
        // The target is made absolute because a relative one would be resolved from dosdevices,
        // not from the current folder.
        fs::create_directory_symlink(fs::absolute(machineDrive), path_ / "dosdevices" / "c:");
        fs::create_directory_symlink("/", path_ / "dosdevices" / "z:");
        for (const char* folder : {"windows", "users"}) {
            const fs::path link = machineDrive / folder;
            // symlink_status looks at the entry itself, so even a dangling link counts as taken.
            if (fs::exists(fs::symlink_status(link)))
                throw std::runtime_error("the machine's drive already holds C:\\" + std::string(folder) +
                                         ", where Wine's own folder has to be");
            fs::create_directory_symlink(settings.prefix / "drive_c" / folder, link);
            // Recorded only after it was made, so Remove never touches an entry that was there
            // before. If "users" is taken, the "windows" link just made is still removed.
            links_.push_back(link);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the cleanup is
        // done here.
        Remove();
        throw;
    }
}

RunPrefix::~RunPrefix() {
    Remove();
}

std::vector<std::string> RunPrefix::Variables() const {
    return PrefixVariables(path_);
}

void RunPrefix::Remove() noexcept {
    std::error_code ignored;
    if (!path_.empty()) {
        // The run's Wine server and what it started end first.
        const std::vector<std::string> variables = Variables();
        try {
            WaitProcess(StartProcess({settings_.wineserver.string(), "-k"}, variables, "/",
                                     folder_ / "wineserver.log"),
                        30);
        } catch (const std::exception&) {
            // without a server to end, there is nothing to wait for
        }
    }
    for (const fs::path& link : links_) {
        if (fs::is_symlink(fs::symlink_status(link, ignored)))
            fs::remove(link, ignored);
    }
    links_.clear();
    // remove_all deletes symlinks without following them, so c: and z: go while the machine's
    // drive and the host's root stay.
    if (!folder_.empty())
        fs::remove_all(folder_, ignored);
    folder_.clear();
    path_.clear();
}

VirtualDisplay::VirtualDisplay(const fs::path& folder) {
    // The server's key, in the file it reads; the clients' file gets the same key for its display once the
    // server has said which display it took.
    const std::string cookie = RandomHex(16);
    const fs::path serverAuthority = folder / "xvfb.auth";
    clientAuthority_ = folder / "client.auth";
    RunCommand({"xauth", "-q", "-f", serverAuthority.string(), "add", ":0", "MIT-MAGIC-COOKIE-1", cookie}, {},
               folder / "xauth.log", 30);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    machine::UniqueFd reader(pipe[0]);
    // The copy gets a number of at least 100, clear of 0 to 2, which StartProcess redirects.
    // Unlike the pipe's own ends it is not close-on-exec, so Xvfb inherits it under the number
    // named in its arguments.
    machine::UniqueFd writer(::fcntl(pipe[1], F_DUPFD, 100));
    ::close(pipe[1]);
    server_ =
        StartProcess({"Xvfb", "-displayfd", std::to_string(writer.Get()), "-auth", serverAuthority.string(),
                      "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                     {}, folder, folder / "xvfb.log");
    // With this copy closed only the server holds the writing end, so if it dies early, read
    // returns 0 and the loop ends before the deadline.
    writer.Reset();
    std::string number;
    pollfd wait{reader.Get(), POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The number may come in pieces; only the line feed shows it is whole. "99\n" becomes display
    // ":99".
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&wait, 1, 1000) <= 0)
            continue;
        char buffer[32];
        const ssize_t got = ::read(reader.Get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    if (number.find('\n') == std::string::npos) {
        // Needed before the throw, as the destructor will not run.
        Stop();
        throw std::runtime_error("the virtual X server did not start (see " + (folder / "xvfb.log").string() +
                                 ")");
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    RunCommand(
        {"xauth", "-q", "-f", clientAuthority_.string(), "add", display_, "MIT-MAGIC-COOKIE-1", cookie}, {},
        folder / "xauth.log", 30);
}

VirtualDisplay::~VirtualDisplay() {
    Stop();
}

void VirtualDisplay::Stop() noexcept {
    // The test also keeps kill from being called with -1, which would signal every process this
    // user may signal.
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        WaitProcess(server_, 10);
        server_ = -1;
    }
}

pid_t StartProcess(const std::vector<std::string>& args, const std::vector<std::string>& variables,
                   const fs::path& cwd, const fs::path& log) {
    std::vector<std::string> words = args;
    std::vector<std::string> env;
    // An inherited entry is dropped when variables sets the same name, so the child never sees two
    // values for, say, WINEPREFIX.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& variable : variables)
            replaced = replaced || variable.substr(0, variable.find('=')) == name;
        if (!replaced)
            env.push_back(text);
    }
    env.insert(env.end(), variables.begin(), variables.end());
    // The lists point into the strings of words and env, which must stay unchanged until the
    // spawn.
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (std::string& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(words);
    std::vector<char*> envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending lets several commands share a log, as both xauth calls do. The file actions run in
    // order, so a relative log path is resolved before the change to cwd.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's own process id, which is what lets
    // kill(-process) reach its descendants in that group.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t process = -1;
    const int failed = ::posix_spawnp(&process, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (failed != 0)
        throw std::runtime_error("cannot start " + args.front() + ": " + std::strerror(failed));
    return process;
}

int WaitProcess(pid_t process, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(process, &status, WNOHANG);
        if (ended == process)
            break;
        // No such child to wait for gives 128; an interrupted call is simply tried again.
        if (ended < 0 && errno != EINTR)
            return 128;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-process, SIGKILL);
            ::waitpid(process, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace winscript
