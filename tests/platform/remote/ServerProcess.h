// The test server program (ServerMain.cpp) started on a simulated machine, and the machine it serves.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/remote/Channel.h"

namespace remotetest {

// A new simulated machine with the default settings in a folder of its own, removed again with its owner.
class MachineFolder {
public:
    MachineFolder();
    MachineFolder(const MachineFolder&) = delete;
    MachineFolder& operator=(const MachineFolder&) = delete;
    ~MachineFolder();

    const std::filesystem::path& Dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

// remote-platform-server running on a machine, as far as it printed its port and token. The destructor kills
// a server that is still running.
class ServerProcess {
public:
    // Starts the server and reads its line; throws std::runtime_error when it prints none in time.
    explicit ServerProcess(const std::filesystem::path& machine);
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    pid_t Pid() const { return pid_; }
    std::uint16_t Port() const { return port_; }
    const std::string& Token() const { return token_; }

    // A channel to the server, introduced with its token.
    platform::remote::Channel Connect() const;
    // Ends the server at once and waits for it.
    void Kill();
    // Waits at most timeoutMs for the server to end: its exit status, -1 when a signal ended it, nothing
    // when it still runs.
    std::optional<int> Wait(int timeoutMs);

private:
    pid_t pid_ = -1;
    std::optional<int> ended_;
    std::uint16_t port_ = 0;
    std::string token_;
};

} // namespace remotetest
