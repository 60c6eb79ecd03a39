// The platform backend that forwards every call of platform/Platform.h over a channel to a process that
// serves them (PlatformServer.h), for instance from the simulated machine on Linux while the program runs as
// a Windows process.
//
// A process that links this backend installs its channel before its first platform call. When the channel
// breaks (the server is gone or answers what no server would), the process cannot go on: the reason goes to
// standard error as one line, "brisquel: the machine's server is gone: ...", and the process ends with exit
// status 1. Calls are made one at a time: the program makes them from one thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/remote/Channel.h"
#include "platform/remote/RemoteCalls.h"

namespace platform::remote {

// From now on this process's platform calls go over channel, which the caller keeps open for as long as it is
// installed; null installs none (a call then ends the process as above).
void UseChannel(Channel* channel);

// A call of the program that uses the channel, numbered from kFirstExtraCall on (RemoteCalls.h): sends
// payload and returns the reply's payload, as the server's handler made it. Throws std::invalid_argument for
// a number below kFirstExtraCall.
std::string Extra(std::uint32_t call, const std::string& payload);

} // namespace platform::remote
