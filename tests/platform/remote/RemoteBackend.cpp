// The contract suite's backend through the remote platform: for each test a fresh simulated machine, served
// by its own remote-platform-server, which this process's platform calls reach over a channel.
#include <optional>

#include "platform/remote/RemotePlatform.h"
#include "tests/platform/contract/Backend.h"
#include "tests/platform/remote/ServerProcess.h"

namespace contract {
namespace {

std::optional<remotetest::MachineFolder> machine;
std::optional<remotetest::ServerProcess> server;
platform::remote::Channel channel;

} // namespace

void SetUpBackend() {
    machine.emplace();
    server.emplace(machine->Dir());
    channel = server->Connect();
    platform::remote::UseChannel(&channel);
}

void TearDownBackend() {
    platform::remote::UseChannel(nullptr);
    channel.Close();
    // a server whose client closed ends by itself, and cleanly: no request it had was refused
    if (server) {
        EXPECT_EQ(server->Wait(10000), 0);
    }
    server.reset();
    machine.reset();
}

std::string ScratchFolder() {
    return "C:\\Program Files\\Harlune\\Brisquel\\";
}

std::string OpenableDevice() {
    return "\\\\.\\quillm"; // the Kvel driver's device, installed on a new machine
}

} // namespace contract
