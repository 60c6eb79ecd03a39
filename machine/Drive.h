// A loaded driver writing events, as `brisquel-sim drive` asks of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "machine/Types.h"

namespace machine {

inline constexpr std::uint64_t kDefaultDriveEvents = 1000;
inline constexpr std::uint64_t kMaxDriveEvents = 1ull << 32;

enum class DriveOutcome { Done, NotInstalled, Unloaded };

// Makes the loaded driver `name` write `events` events, the same ones for the same seed: each of one of its
// trace categories (a bit of its flag table, from the provider of that flag word) and a level from 1 to 5,
// with the category's name as its text. An event reaches the one session that holds its provider when its
// level is at most the enabled level and its category's bit is in the enabled flags; each session logs it by
// its properties (SessionLog).
//
// The whole drive is one transaction: the machine's database is read once and written once, whatever the
// number of events, and other calls wait for it.
DriveOutcome Drive(const std::filesystem::path& dir, std::string_view name, std::uint64_t events,
                   std::uint64_t seed);

} // namespace machine
