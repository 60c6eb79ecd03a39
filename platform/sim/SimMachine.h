// The simulated Windows machine as the program's platform backend: platform/Platform.h's calls act on the
// machine (machine/) chosen by UseMachine. The machine's own types and class are reached here as well, under
// platform::sim, for the tools and tests that set up a machine and then run the program on it.
#pragma once

#include <filesystem>

#include "machine/Machine.h"

namespace platform::sim {

using namespace ::machine;

// From now on this process's platform calls (platform/Platform.h) act on the machine in dir. Throws
// MachineError when dir holds no machine. Handles opened on an earlier machine stay valid but act on the new
// one.
void UseMachine(const std::filesystem::path& dir);

// What a platform call does when the machine's files cannot be read: by default the message goes to standard
// error and the process ends with exit status 1. A handler may throw instead; when it returns, the call fails
// as Windows' call would on a disk it may not write or cannot read: status 5 (access denied) for a machine
// this user may not write, else 1392 (the file is corrupted), as an HRESULT for the COM calls; false, or
// kInvalidHandleValue, where the call has no status.
using MachineErrorHandler = void (*)(const MachineError& error);
void SetMachineErrorHandler(MachineErrorHandler handler);

} // namespace platform::sim
