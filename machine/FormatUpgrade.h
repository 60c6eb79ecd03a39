// Brings the database of a machine made by an earlier version of the simulator up to today's format, in
// place, so that its registry and running sessions survive an update of the program.
#pragma once

#include <filesystem>

#include "machine/Database.h"

namespace machine {

// The oldest format that is upgraded; older machines are made anew with init.
inline constexpr int kUpgradableSchemaVersion = 2;

// Upgrades the open database of the machine in dir from format 2 to kSchemaVersion in one transaction that
// takes the write lock at once, so that of two processes opening the machine together one upgrades it and
// the other finds it upgraded. Format 2 kept the sessions' properties but none of their logging: each running
// session gets its adjusted buffer numbers as a start computes them, the time of the upgrade as its start
// time, the first file of a new-file series, and a log file that is missing or empty gets the header a start
// writes; every installed driver counts as loaded; a provider that several sessions held stays with the one
// that enabled it last (a classic provider has one session). Throws MachineError, the machine left as it was
// (its database and its log files), when any step fails.
void UpgradeFromFormat2(Database& database, const std::filesystem::path& dir);

} // namespace machine
