// What BrisquelScript.exe asks of brisquel-win-script beside the platform calls, over the same channel.
#pragma once

#include <cstdint>

#include "platform/remote/RemoteCalls.h"

namespace winscript {

// The environment variable that tells BrisquelScript.exe where its machine is served: "HOST:PORT:TOKEN".
inline constexpr char kServerVariable[] = "BRISQUEL_MACHINE_SERVER";

// The script to play: an empty request, the script's bytes back.
inline constexpr std::uint32_t kCallScript = platform::remote::kFirstExtraCall;
// One transcript line (UTF-8, without its line feed), printed as it comes.
inline constexpr std::uint32_t kCallPrint = platform::remote::kFirstExtraCall + 1;
// The run's exit status, as decimal text, told just before the program's process ends.
inline constexpr std::uint32_t kCallEnd = platform::remote::kFirstExtraCall + 2;

} // namespace winscript
