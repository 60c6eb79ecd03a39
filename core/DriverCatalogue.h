// The driver catalogue: every fixed fact of the three drivers, in catalogue (tab) order.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/Guid.h"

namespace core {

struct TraceFlagTable;

// The one numbering of the drivers: catalogue and tab order; 3 is none.
enum DriverIndex : int { kOrvalundIndex = 0, kKvelIndex = 1, kTorseyIndex = 2, kNoDriverIndex = 3 };

struct DriverEntry {
    DriverIndex index;
    int pageDialogId;                // dialog resource of the page
    std::string_view displayName;    // page caption, tab title, Welcome list entry
    std::string_view pageSetKeyword; // searched in the start-up choice
    std::string_view messageName;    // the driver's name inside the page's messages
    std::string_view sessionName;
    core::Guid firstProviderGuid;
    core::Guid secondProviderGuid; // the Kvel driver holds its first GUID again here
    bool singleProvider;           // the driver has one provider only: its second is never used
    // How the Welcome dialog finds the driver: by its status class through WMI, or by opening its device.
    enum class Detection { Wmi, Device } detection;
    std::string_view deviceName; // plain device name ("\\.\quillm"); empty for the WMI-detected driver
    std::string_view defaultLogFile;
    std::string_view defaultTraceOptions;
    std::string_view fileTag; // slot 0 of its configuration files; the last number is the format version
    std::string_view fileDriverWord;    // a configuration file's tag must contain it
    std::size_t fileLength;             // bytes
    std::string_view defaultConfigFile; // in the program's own folder
    std::string_view suggestedFileName; // offered by the save dialog
    const TraceFlagTable& flags;
};

std::span<const DriverEntry> Drivers(); // the three entries in catalogue order
// The driver's name on the tools' command lines and in a machine's list of drivers: its page-set keyword in
// lower case ("orvalund", "kvel", "torsey").
std::string DriverCommandName(const DriverEntry& driver);
const DriverEntry& DriverByIndex(DriverIndex index); // index 0..2
// 0, 1 or 2 for the first display name equal to text (exact, case-sensitive); kNoDriverIndex when none.
DriverIndex DriverIndexOfDisplayName(std::string_view text);

// Facts common to all drivers.
inline constexpr std::string_view kAllDriversEntry = "All Listed Drivers";
inline constexpr std::string_view kConfigFileFilter = "Brisquel Configuration (*.bqc)|*.bqc||";
inline constexpr std::string_view kConfigFileExtension = "bqc";
inline constexpr std::string_view kGlobalLoggerDefaultOptions =
    "TRACE_LEVEL_VERBOSE*0*0*0*0*0*2*C:\\HarluneGlobalTrace.etl*";

} // namespace core
