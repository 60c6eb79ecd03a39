// remote-platform-server --machine DIR: serves one client's platform calls on the simulated machine in DIR.
//
// It listens on 127.0.0.1 at a free port and prints "PORT TOKEN" as one line on standard output (the port in
// decimal, the token as 64 hexadecimal digits); it serves the first connection that brings the token, closes
// the listening socket, and ends when that connection closes. Exit status 0 then, 1 when something failed
// (the message on standard error, also for a client that broke the protocol), 2 on a usage error.
//
// Its extra calls, for the tests of the channel: kFirstExtraCall answers the payload backwards, and the
// next one ends the server at once, without an answer.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/remote/Channel.h"
#include "platform/remote/PlatformServer.h"
#include "platform/remote/RemoteCalls.h"
#include "platform/sim/SimMachine.h"

namespace {

// The client may be a Windows program starting under Wine, which takes a while.
constexpr int kAcceptTimeoutMs = 120000;

std::string Extra(std::uint32_t call, const std::string& payload) {
    if (call == platform::remote::kFirstExtraCall)
        return std::string(payload.rbegin(), payload.rend());
    if (call == platform::remote::kFirstExtraCall + 1)
        std::_Exit(3);
    throw platform::remote::ChannelError("no extra call numbered " + std::to_string(call));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--machine") {
        std::fprintf(stderr, "usage: remote-platform-server --machine DIR\n");
        return 2;
    }
    try {
        platform::sim::UseMachine(argv[2]);
        platform::remote::Channel channel;
        {
            platform::remote::ChannelListener listener;
            const std::string token = platform::remote::NewToken();
            std::printf("%u %s\n", static_cast<unsigned>(listener.Port()), token.c_str());
            std::fflush(stdout);
            channel = listener.Accept(token, kAcceptTimeoutMs);
        }
        platform::remote::ServePlatform(channel, &Extra);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "remote-platform-server: %s\n", error.what());
        return 1;
    }
}
