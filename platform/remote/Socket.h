// What each system's channel file gives the framing of platform/remote/Channel.cpp: whole reads and writes on
// a connected socket (a SOCKET on Windows, a file descriptor elsewhere), and the length of a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/remote/Channel.h"

namespace platform::remote {

// Sends all size bytes. Throws ChannelError.
void SendAll(std::uintptr_t socket, const char* data, std::size_t size);
// Reads exactly size bytes; false when the peer closed the connection before the first of them. Throws
// ChannelError, also when it closed after some of them.
bool ReceiveAll(std::uintptr_t socket, char* data, std::size_t size);

// The length a frame's 4 bytes give (little-endian).
std::uint32_t LengthOf(const unsigned char* bytes);

// Introduces this process on a connected channel with token and waits for the server's welcome; host and port
// name the server in the error. Throws ChannelError.
void Introduce(Channel& channel, const std::string& host, std::uint16_t port, const std::string& token);

} // namespace platform::remote
