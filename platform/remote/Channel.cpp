// The channel's frames and the client's hello, alike on every system; the system's channel file moves the
// bytes.
#include "platform/remote/Channel.h"

#include "platform/remote/Socket.h"

namespace platform::remote {

std::uint32_t LengthOf(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void Channel::Send(const std::string& message) {
    if (!IsOpen())
        throw ChannelError("the channel is closed");
    if (message.size() > kMaxMessageSize)
        throw ChannelError("a message of " + std::to_string(message.size()) + " bytes is too long to send");
    const auto size = static_cast<std::uint32_t>(message.size());
    std::string framed;
    framed.reserve(4 + message.size());
    for (int shift = 0; shift < 32; shift += 8)
        framed.push_back(static_cast<char>(size >> shift & 0xFF));
    framed += message;
    SendAll(socket_, framed.data(), framed.size());
}

std::optional<std::string> Channel::Receive() {
    if (!IsOpen())
        throw ChannelError("the channel is closed");
    unsigned char header[4];
    if (!ReceiveAll(socket_, reinterpret_cast<char*>(header), sizeof header))
        return std::nullopt;
    const std::uint32_t size = LengthOf(header);
    if (size > kMaxMessageSize)
        throw ChannelError("the peer announced a message of " + std::to_string(size) + " bytes");
    std::string message(size, '\0');
    if (size > 0 && !ReceiveAll(socket_, message.data(), size))
        throw ChannelError("the peer closed the connection in the middle of a message");
    return message;
}

void Introduce(Channel& channel, const std::string& host, std::uint16_t port, const std::string& token) {
    channel.Send(std::string(kHelloPrefix) + token);
    const std::optional<std::string> welcome = channel.Receive();
    if (!welcome || *welcome != kWelcome)
        throw ChannelError("the server at " + host + " port " + std::to_string(port) +
                           " refused this process");
}

} // namespace platform::remote
