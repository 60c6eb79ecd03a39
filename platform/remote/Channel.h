// A channel between the process that runs the program and the process that holds its machine: a connected TCP
// stream on the loopback interface that carries whole messages, each framed by its length (4 bytes,
// little-endian). The client side is built for both systems (ChannelPosix.cpp, ChannelWinsock.cpp); the
// listening side only for Linux, where the machine's server runs.
//
// The connecting side first sends a hello with the token the server gave out; the server answers a hello with
// that token with a welcome and closes any other connection, so only a process told the token uses the
// machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::remote {

// A channel that cannot be made or used, or a peer that broke the protocol.
class ChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A hello is this text and the token; the server's welcome is the second text.
inline constexpr std::string_view kHelloPrefix = "brisquel-remote/1 ";
inline constexpr std::string_view kWelcome = "welcome";

// The largest message either side sends or takes: a 64 MB buffer with room for the call around it.
inline constexpr std::size_t kMaxMessageSize = (64u << 20) + 4096;

// The owner of one connected socket. Move-only; closing never throws.
class Channel {
public:
    Channel() noexcept = default; // no connection
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    Channel(Channel&& other) noexcept : socket_(other.socket_) { other.socket_ = kNoSocket; }
    Channel& operator=(Channel&& other) noexcept {
        if (this != &other) {
            Close();
            socket_ = other.socket_;
            other.socket_ = kNoSocket;
        }
        return *this;
    }
    ~Channel() { Close(); }

    bool IsOpen() const { return socket_ != kNoSocket; }

    // Sends one whole message. Throws ChannelError.
    void Send(const std::string& message);
    // The next whole message; nullopt when the peer closed the connection between two messages. Throws
    // ChannelError, also when the peer closed in the middle of one or announced one above kMaxMessageSize.
    std::optional<std::string> Receive();
    // Closes the connection now; the peer's Receive gives nullopt.
    void Close() noexcept;

    // Takes over a connected socket (a SOCKET on Windows, a file descriptor elsewhere).
    explicit Channel(std::uintptr_t socket) noexcept : socket_(socket) {}

private:
    // INVALID_SOCKET on Windows, -1 elsewhere: both all ones.
    static constexpr std::uintptr_t kNoSocket = ~std::uintptr_t{0};
    std::uintptr_t socket_ = kNoSocket;
};

// Connects to the server listening at host (a numeric IPv4 address or a name) and port and introduces this
// process with token; returns once the server has welcomed it. Throws ChannelError, also when the server
// closes the connection in place of a welcome (a wrong token).
Channel ConnectChannel(const std::string& host, std::uint16_t port, const std::string& token);

// Linux only: a listening socket on 127.0.0.1 at a free port. Move-only; closing never throws.
class ChannelListener {
public:
    // Binds and listens. Throws ChannelError.
    ChannelListener();
    ChannelListener(const ChannelListener&) = delete;
    ChannelListener& operator=(const ChannelListener&) = delete;
    ChannelListener(ChannelListener&& other) noexcept : socket_(other.socket_), port_(other.port_) {
        other.socket_ = -1;
    }
    ChannelListener& operator=(ChannelListener&& other) noexcept;
    ~ChannelListener();

    std::uint16_t Port() const { return port_; }
    // Accepts connections until one introduces itself with exactly token, which is welcomed and returned;
    // every other connection is closed, and a peer that sends no hello in time is given up. Throws
    // ChannelError when timeoutMs milliseconds pass first.
    Channel Accept(const std::string& token, int timeoutMs);

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

// Linux only: a new token, 32 random bytes as 64 lower-case hexadecimal digits. Throws ChannelError.
std::string NewToken();

} // namespace platform::remote
