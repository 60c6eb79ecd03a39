// Names of the temporary files of a safe save, beside the file saved: the new contents before they take the
// file's place, and the old contents while they are being replaced.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/HexDigit.h"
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

namespace temporary_names {

// Reads lower-case hexadecimal digits (1 to 8 of them) off the front of text up to `end`; nothing when they
// are not there.
inline std::optional<std::uint32_t> TakeHex(std::string_view& text, char end) {
    const std::size_t stop = text.find(end);
    if (stop == 0 || stop == std::string_view::npos || stop > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text.substr(0, stop)) {
        const int digit = core::HexDigitValue(c);
        if (digit < 0 || (c >= 'A' && c <= 'F')) // written in lower case only
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    text.remove_prefix(stop + 1);
    return value;
}

// The process of a file name's end "<process>-<serial>-<time>.tmp" (long) or "<process>-<serial>.tmp"
// (short), as TemporaryName writes them.
inline std::optional<std::uint32_t> ProcessOfSuffix(std::string_view suffix, bool withTime) {
    const std::optional<std::uint32_t> process = TakeHex(suffix, '-');
    if (!process || !TakeHex(suffix, withTime ? '-' : '.'))
        return std::nullopt;
    if (withTime && (suffix.size() != 12 || !TakeHex(suffix, '.')))
        return std::nullopt;
    return suffix == "tmp" ? process : std::nullopt;
}

} // namespace temporary_names

// The process that made `name`, a file's name without its folder, when it is a temporary name TemporaryName
// gives beside a file named `own` ("own.<process>-<serial>-<time>.tmp"), or in its short form
// ("~<process>-<serial>.tmp", which names no file) when withShort; else nothing. The file's own name
// compares without letter case, as Windows names do.
inline std::optional<std::uint32_t> TemporaryNameProcess(std::string_view own, std::string_view name,
                                                         bool withShort = true) {
    if (withShort && name.starts_with("~"))
        return temporary_names::ProcessOfSuffix(name.substr(1), false);
    if (name.size() <= own.size() + 1 || name[own.size()] != '.' ||
        !std::equal(own.begin(), own.end(), name.begin(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
        }))
        return std::nullopt;
    return temporary_names::ProcessOfSuffix(name.substr(own.size() + 1), true);
}

// Whether a file's name, without its folder, is a temporary name of a save, of any file.
inline bool IsTemporaryName(std::string_view name) {
    if (name.starts_with("~"))
        return TemporaryNameProcess({}, name).has_value();
    // "own.<process>-<serial>-<time>.tmp": the time has 8 digits, so the suffix starts after the third dot
    // from the end.
    const std::size_t timeDot = name.size() >= 13 ? name.size() - 13 : std::string_view::npos;
    if (timeDot == std::string_view::npos)
        return false;
    const std::size_t dot = name.rfind('.', timeDot);
    return dot != std::string_view::npos && dot > 0 &&
           TemporaryNameProcess(name.substr(0, dot), name, false).has_value();
}

// The next temporary name of this process beside path.
inline std::string NextTemporaryName(std::string_view path) {
    static std::atomic<std::uint32_t> serial{0};
    return TemporaryName(path, GetCurrentProcessId(), ++serial, GetSystemTimeAsFileTime());
}

} // namespace platform
