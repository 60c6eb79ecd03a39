// The channel on POSIX sockets, with the machine server's listening side and its tokens.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "core/Sha256.h"
#include "platform/remote/Channel.h"
#include "platform/remote/Socket.h"

namespace platform::remote {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what, int error) {
    throw ChannelError(what + ": " + std::strerror(error));
}

int Fd(std::uintptr_t socket) {
    return static_cast<int>(socket);
}

// Requests and replies are small and go one at a time: each is sent at once.
void SendAtOnce(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Whether a and b are the same text, in a time that tells nothing about where they differ.
bool SameText(std::string_view a, std::string_view b) {
    unsigned difference = a.size() != b.size();
    const std::size_t size = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= x ^ y;
    }
    return difference == 0;
}

// A connection accepted but not yet introduced: what it has sent of its hello so far.
struct Newcomer {
    Channel channel;
    int fd = -1;
    std::string bytes;
};

} // namespace

void SendAll(std::uintptr_t socket, const char* data, std::size_t size) {
    while (size > 0) {
        // no SIGPIPE when the peer has gone: the error says so
        const ssize_t n = ::send(Fd(socket), data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("cannot send to the peer", errno);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool ReceiveAll(std::uintptr_t socket, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(Fd(socket), data + done, size - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("cannot receive from the peer", errno);
        if (n == 0) {
            if (done == 0)
                return false;
            throw ChannelError("the peer closed the connection in the middle of a message");
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void Channel::Close() noexcept {
    if (IsOpen())
        ::close(Fd(std::exchange(socket_, kNoSocket)));
}

Channel ConnectChannel(const std::string& host, std::uint16_t port, const std::string& token) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0)
        throw ChannelError("cannot find " + host + ": " + ::gai_strerror(error));
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, std::min<std::size_t>(sizeof address, found->ai_addrlen));
    ::freeaddrinfo(found);
    address.sin_port = htons(port);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Fail("cannot make a socket", errno);
    Channel channel(static_cast<std::uintptr_t>(fd));
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        Fail("cannot connect to " + host + " port " + std::to_string(port), errno);
    SendAtOnce(fd);
    Introduce(channel, host, port, token);
    return channel;
}

ChannelListener::ChannelListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        Fail("cannot make a socket", errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // a free port, chosen by the system
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(socket_, 16) < 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        const int error = errno;
        ::close(socket_);
        Fail("cannot listen on 127.0.0.1", error);
    }
    port_ = ntohs(address.sin_port);
}

ChannelListener& ChannelListener::operator=(ChannelListener&& other) noexcept {
    if (this != &other) {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = std::exchange(other.socket_, -1);
        port_ = other.port_;
    }
    return *this;
}

ChannelListener::~ChannelListener() {
    if (socket_ >= 0)
        ::close(socket_);
}

Channel ChannelListener::Accept(const std::string& token, int timeoutMs) {
    const std::string expected = std::string(kHelloPrefix) + token;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Several peers may be connected at once: one that stalls in its hello keeps no other out.
    constexpr std::size_t kMostNewcomers = 16;
    std::vector<Newcomer> newcomers;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw ChannelError("no process with the token connected within " + std::to_string(timeoutMs) +
                               " ms");
        std::vector<pollfd> watched{{socket_, POLLIN, 0}};
        for (const Newcomer& newcomer : newcomers)
            watched.push_back({newcomer.fd, POLLIN, 0});
        const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            Fail("cannot wait for a connection", errno);

        for (std::size_t i = newcomers.size(); i-- > 0;) {
            if (watched[i + 1].revents == 0)
                continue;
            Newcomer& newcomer = newcomers[i];
            // the length first, then the hello itself, and not a byte more
            std::size_t wanted = 4;
            if (newcomer.bytes.size() >= 4)
                wanted += LengthOf(reinterpret_cast<const unsigned char*>(newcomer.bytes.data()));
            char buffer[256];
            const ssize_t got =
                ::recv(newcomer.fd, buffer, std::min(sizeof buffer, wanted - newcomer.bytes.size()), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got > 0)
                newcomer.bytes.append(buffer, static_cast<std::size_t>(got));
            const bool whole =
                newcomer.bytes.size() >= 4 &&
                newcomer.bytes.size() ==
                    4 + LengthOf(reinterpret_cast<const unsigned char*>(newcomer.bytes.data()));
            const bool tooLong = newcomer.bytes.size() >= 4 &&
                                 LengthOf(reinterpret_cast<const unsigned char*>(newcomer.bytes.data())) >
                                     expected.size() + 256;
            if (got <= 0 || tooLong) {
                newcomers.erase(newcomers.begin() + static_cast<std::ptrdiff_t>(i)); // closes it
                continue;
            }
            if (!whole)
                continue;
            Channel channel = std::move(newcomer.channel);
            const bool introduced = SameText(std::string_view(newcomer.bytes).substr(4), expected);
            newcomers.erase(newcomers.begin() + static_cast<std::ptrdiff_t>(i));
            if (!introduced)
                continue;
            try {
                channel.Send(std::string(kWelcome));
            } catch (const ChannelError&) {
                continue; // it went away meanwhile
            }
            return channel;
        }

        if ((watched[0].revents & POLLIN) != 0) {
            const int fd = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                SendAtOnce(fd);
                if (newcomers.size() == kMostNewcomers)
                    newcomers.erase(newcomers.begin()); // the one waited for longest goes
                newcomers.push_back({Channel(static_cast<std::uintptr_t>(fd)), fd, {}});
            }
        }
    }
}

std::string NewToken() {
    std::uint8_t bytes[32];
    std::size_t done = 0;
    while (done < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("cannot read random bytes", errno);
        done += static_cast<std::size_t>(n);
    }
    return core::LowerHex(bytes, sizeof bytes);
}

} // namespace platform::remote
