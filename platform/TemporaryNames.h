// Names of the temporary files of a safe save, beside the file saved: the new contents before they take the
// file's place, and the old contents while they are being replaced.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace platform {

// The longest path the ANSI file functions take: MAX_PATH less the terminating zero.
inline constexpr std::size_t kMaxPathLength = 259;

// A temporary name beside path for the serial-th temporary file of process `process`, made at `time`:
// "PATH.<process>-<serial>-<time>.tmp", in hexadecimal. Where that is longer than kMaxPathLength, the file's
// own name gives way to "~<process>-<serial>.tmp", cut from its start as far as needed: the temporary name is
// then no longer than path, so it fits wherever path itself does.
inline std::string TemporaryName(std::string_view path, std::uint32_t process, std::uint32_t serial,
                                 std::uint64_t time) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%lx-%lx-%08lx.tmp", static_cast<unsigned long>(process),
                  static_cast<unsigned long>(serial), static_cast<unsigned long>(time & 0xFFFFFFFFu));
    std::string name = std::string(path) + suffix;
    if (name.size() <= kMaxPathLength)
        return name;

    const std::size_t slash = path.find_last_of("\\/:");
    const std::size_t folderLength = slash == std::string_view::npos ? 0 : slash + 1;
    char shortName[32];
    std::snprintf(shortName, sizeof shortName, "~%lx-%lx.tmp", static_cast<unsigned long>(process),
                  static_cast<unsigned long>(serial));
    const std::string_view own(shortName);
    const std::size_t room = std::max(path.size(), kMaxPathLength) - folderLength;
    return std::string(path.substr(0, folderLength)) +
           std::string(own.size() > room ? own.substr(own.size() - room) : own);
}

// The next temporary name of this process beside path.
inline std::string NextTemporaryName(std::string_view path) {
    static std::atomic<std::uint32_t> serial{0};
    return TemporaryName(path, GetCurrentProcessId(), ++serial, GetSystemTimeAsFileTime());
}

} // namespace platform
