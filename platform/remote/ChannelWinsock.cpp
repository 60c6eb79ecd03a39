// The channel on Windows Sockets 2 (ws2_32): the client side only, as a Windows process is never the
// machine's server. Only calls that every ws2_32 has are used.
#include <winsock2.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/remote/Channel.h"
#include "platform/remote/Socket.h"

namespace platform::remote {
namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw ChannelError(what + ": Windows Sockets error " + std::to_string(::WSAGetLastError()));
}

SOCKET Socket(std::uintptr_t socket) {
    return static_cast<SOCKET>(socket);
}

// Windows Sockets is started once for the process and stays started until it ends.
void StartSockets() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        throw ChannelError("Windows Sockets 2.2 cannot be started");
}

// The host's IPv4 address: numeric, else looked up by name.
bool AddressOf(const std::string& host, in_addr* address) {
    const unsigned long numeric = ::inet_addr(host.c_str());
    if (numeric != INADDR_NONE) {
        address->s_addr = numeric;
        return true;
    }
    const hostent* entry = ::gethostbyname(host.c_str());
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr)
        return false;
    std::memcpy(address, entry->h_addr_list[0], sizeof *address);
    return true;
}

} // namespace

void SendAll(std::uintptr_t socket, const char* data, std::size_t size) {
    while (size > 0) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size, 1u << 20));
        const int n = ::send(Socket(socket), data, chunk, 0);
        if (n == SOCKET_ERROR)
            Fail("cannot send to the peer");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool ReceiveAll(std::uintptr_t socket, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1u << 20));
        const int n = ::recv(Socket(socket), data + done, chunk, 0);
        if (n == SOCKET_ERROR)
            Fail("cannot receive from the peer");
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
        ::closesocket(Socket(std::exchange(socket_, kNoSocket)));
}

Channel ConnectChannel(const std::string& host, std::uint16_t port, const std::string& token) {
    StartSockets();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    if (!AddressOf(host, &address.sin_addr))
        Fail("cannot find " + host);

    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        Fail("cannot make a socket");
    // a program this process starts does not inherit the connection
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    Channel channel(static_cast<std::uintptr_t>(socket));
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
        Fail("cannot connect to " + host + " port " + std::to_string(port));
    // requests and replies are small and go one at a time: each is sent at once
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    Introduce(channel, host, port, token);
    return channel;
}

} // namespace platform::remote
