#include "core/DriverCatalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Guid.h"
#include "core/OptionsRecords.h"

namespace {

using core::DriverIndex;

TEST(DriverCatalogue, DisplayNameLookupIsExactAndCaseSensitive) {
    const struct {
        const char* text;
        DriverIndex index;
    } cases[] = {
        {"Quillmount Orvalund / Solvane", core::kOrvalundIndex},
        {"Quillmount Kvel", core::kKvelIndex},
        {"Torsey", core::kTorseyIndex},
        {"Quillmount Orvalund/Solvane", core::kNoDriverIndex}, // the form used inside messages
        {"torsey", core::kNoDriverIndex},
        {"Torsey ", core::kNoDriverIndex},
        {"", core::kNoDriverIndex},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::DriverIndexOfDisplayName(c.text), c.index) << c.text;
}

// Rules every entry keeps, whatever its texts: the page lookup, the tab order, the single-provider rule and
// the configuration files all rely on them.
TEST(DriverCatalogue, EntriesStandInTheirOwnNumbering) {
    ASSERT_EQ(core::Drivers().size(), 3u);
    for (std::size_t i = 0; i < core::Drivers().size(); ++i) {
        const core::DriverEntry& driver = core::Drivers()[i];
        SCOPED_TRACE(driver.displayName);
        EXPECT_EQ(driver.index, static_cast<DriverIndex>(i));
        EXPECT_EQ(&core::DriverByIndex(driver.index), &driver);
        // The page on top is found by its caption.
        EXPECT_EQ(core::DriverIndexOfDisplayName(driver.displayName), driver.index);
        // The start-up choice names the page by its keyword, which its display name holds.
        EXPECT_NE(driver.displayName.find(driver.pageSetKeyword), std::string_view::npos);
    }
}

TEST(DriverCatalogue, OnlyTheSingleProviderDriverRepeatsItsGuid) {
    std::vector<core::Guid> guids;
    for (const core::DriverEntry& driver : core::Drivers()) {
        SCOPED_TRACE(driver.displayName);
        EXPECT_EQ(driver.singleProvider, driver.secondProviderGuid == driver.firstProviderGuid);
        EXPECT_EQ(driver.singleProvider, driver.index == core::kKvelIndex);
        guids.push_back(driver.firstProviderGuid);
        if (!driver.singleProvider)
            guids.push_back(driver.secondProviderGuid);
    }
    // No provider belongs to two drivers: the Global Logger's subkeys and the sessions tell them apart.
    for (std::size_t i = 0; i < guids.size(); ++i) {
        for (std::size_t k = i + 1; k < guids.size(); ++k)
            EXPECT_NE(guids[i], guids[k]) << i << " " << k;
    }
}

TEST(DriverCatalogue, FilesAndDevicesFollowTheirRules) {
    for (const core::DriverEntry& driver : core::Drivers()) {
        SCOPED_TRACE(driver.displayName);
        // Only a driver without a device is detected through WMI.
        EXPECT_EQ(driver.detection == core::DriverEntry::Detection::Wmi, driver.deviceName.empty());
        // A configuration file is accepted by the driver word its tag holds.
        EXPECT_NE(driver.fileTag.find(driver.fileDriverWord), std::string_view::npos);
        // Both file names carry the configuration file extension.
        for (const std::string_view name : {driver.defaultConfigFile, driver.suggestedFileName})
            EXPECT_TRUE(name.ends_with("." + std::string(core::kConfigFileExtension))) << name;
        EXPECT_EQ(driver.fileLength % 40, 0u); // whole slots
    }
}

TEST(DriverCatalogue, DefaultTraceOptionsRecordsAreExact) {
    const struct {
        DriverIndex index;
        const char* record;
        std::size_t length;
    } cases[] = {
        {core::kOrvalundIndex,
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneOrvalundTrace.etl*", 84},
        {core::kKvelIndex,
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneKvelTrace.etl*", 80},
        {core::kTorseyIndex,
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneTorseyTrace.etl*", 82},
    };
    for (const auto& c : cases) {
        const std::string_view record = core::DriverByIndex(c.index).defaultTraceOptions;
        EXPECT_EQ(record, c.record);
        EXPECT_EQ(record.size(), c.length);
        // Every field in its place, the last one the driver's default log file.
        const core::TraceOptions options =
            core::ReadTraceOptions(std::string(record), core::FlagReading::Decimal);
        EXPECT_EQ(options.baseName, core::DriverByIndex(c.index).defaultLogFile);
        EXPECT_EQ(core::WriteTraceOptions(options), record);
    }
}

} // namespace
