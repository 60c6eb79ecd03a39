// The server side of the remote platform backend: answers a client's platform calls (RemotePlatform.h) by
// making them here, on whichever backend the server program is linked with (on Linux the simulated machine,
// after platform::sim::UseMachine).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/remote/Channel.h"

namespace platform::remote {

// What the server program answers to a call numbered from kFirstExtraCall on: the reply's payload for the
// request's payload. It may throw, which ends the serving.
using ExtraHandler = std::function<std::string(std::uint32_t call, const std::string& payload)>;

// Answers the requests that come over channel, one at a time, until the peer closes it. Throws ChannelError
// when the channel breaks or the peer breaks the protocol: a call number below kFirstExtraCall that no
// platform call has, arguments that do not make up their call, sizes above the carried limits, an extra call
// when extra is empty. What the handler or a platform call throws goes through as it is.
void ServePlatform(Channel& channel, const ExtraHandler& extra);

} // namespace platform::remote
