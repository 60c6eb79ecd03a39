// Starting, watching and ending the test server program.
#include "tests/platform/remote/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "machine/Machine.h"

extern char** environ;

namespace remotetest {

namespace {

using Clock = std::chrono::steady_clock;

// Starting under the sanitizers and opening the machine take a while on a busy machine.
constexpr int kStartTimeoutMs = 30000;

std::filesystem::path NewMachineDir() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "_" + info->name() : "t";
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    const auto dir =
        std::filesystem::path(::testing::TempDir()) /
        ("brisquel-remote-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
    std::filesystem::remove_all(dir);
    return dir;
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("remote-platform-server: " + what);
}

} // namespace

MachineFolder::MachineFolder() : dir_(NewMachineDir()) {
    machine::Machine::Create(dir_);
}

MachineFolder::~MachineFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

ServerProcess::ServerProcess(const std::filesystem::path& machine) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        Fail(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string program = BRISQUEL_REMOTE_SERVER_PATH;
    const std::string dir = machine.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--machine"),
                    const_cast<char*>(dir.c_str()), nullptr};
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        pid_ = -1;
        Fail("cannot start " + program + ": " + std::strerror(spawned));
    }

    // its one line: the port, a space, the token
    std::string line;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watched{out[0], POLLIN, 0};
        if (left <= 0 || ::poll(&watched, 1, static_cast<int>(left)) == 0)
            break;
        char buffer[256];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    std::istringstream fields(line);
    unsigned port = 0;
    if (!(fields >> port >> token_) || port == 0 || port > 65535) {
        Kill();
        Fail("printed \"" + line + "\" in place of its port and token");
    }
    port_ = static_cast<std::uint16_t>(port);
}

ServerProcess::~ServerProcess() {
    Kill();
}

platform::remote::Channel ServerProcess::Connect() const {
    return platform::remote::ConnectChannel("127.0.0.1", port_, token_);
}

void ServerProcess::Kill() {
    if (pid_ < 0 || ended_)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = -1;
}

std::optional<int> ServerProcess::Wait(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ >= 0 && !ended_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            ended_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        else if (done < 0 && errno != EINTR)
            ended_ = -1;
        else if (Clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ended_;
}

} // namespace remotetest
