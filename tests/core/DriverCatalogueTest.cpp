#include "core/DriverCatalogue.h"

#include <gtest/gtest.h>

#include "core/Guid.h"
#include "core/OptionsRecords.h"
#include "core/TraceFlagTables.h"

namespace {

using pages::DriverIndex;

TEST(DriverCatalogue, DisplayNameLookupIsExactAndCaseSensitive) {
    const struct {
        const char* text;
        DriverIndex index;
    } cases[] = {
        {"Quillmount Orvalund / Solvane", pages::kOrvalundIndex},
        {"Quillmount Kvel", pages::kKvelIndex},
        {"Torsey", pages::kTorseyIndex},
        {"Quillmount Orvalund/Solvane", pages::kNoDriverIndex}, // the form used inside messages
        {"torsey", pages::kNoDriverIndex},
        {"Torsey ", pages::kNoDriverIndex},
        {"", pages::kNoDriverIndex},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pages::DriverIndexOfDisplayName(c.text), c.index) << c.text;
}

TEST(DriverCatalogue, IndexAndTypeAreTwoNumberings) {
    const struct {
        DriverIndex index;
        pages::DriverType type;
        const char* sessionName;
        const char* firstGuid;
        const char* secondGuid;
    } cases[] = {
        {pages::kOrvalundIndex, pages::kOrvalundType, "HBC_QM_Orvalund_Trace_Session",
         "8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64", "8A28D106-0410-4618-8D83-CC7ABD4E3C08"},
        {pages::kKvelIndex, pages::kKvelType, "HBC_QM_Kvel_Trace_Session",
         "E780CD10-DAAE-4CA0-A080-65371D9A8B4C", "E780CD10-DAAE-4CA0-A080-65371D9A8B4C"},
        {pages::kTorseyIndex, pages::kTorseyType, "HBC_Torsey_Trace_Session",
         "FF394BD1-E09B-470E-987A-536D3F6E624A", "5B9A631B-7254-498D-AF4E-F7BCABD66E16"},
    };
    EXPECT_EQ(pages::kOrvalundType, 1);
    EXPECT_EQ(pages::kKvelType, 0);
    ASSERT_EQ(pages::Drivers().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        const pages::DriverEntry& byIndex = pages::DriverByIndex(c.index);
        const pages::DriverEntry& byType = pages::DriverByType(c.type);
        EXPECT_EQ(&byIndex, &byType) << c.sessionName;
        EXPECT_EQ(&byIndex, &pages::Drivers()[i]);
        EXPECT_EQ(byIndex.index, c.index);
        EXPECT_EQ(byIndex.type, c.type);
        EXPECT_EQ(byIndex.sessionName, c.sessionName);
        EXPECT_EQ(platform::GuidToString(byIndex.firstProviderGuid), c.firstGuid);
        EXPECT_EQ(platform::GuidToString(byIndex.secondProviderGuid), c.secondGuid);
        // Only the Kvel session's name carries the single-provider mark.
        EXPECT_EQ(byIndex.singleProvider, byIndex.sessionName.find("Kvel") != std::string_view::npos);
    }
}

TEST(DriverCatalogue, PerDriverTextsAndSizes) {
    const struct {
        const char* displayName;
        const char* messageName;
        const char* keyword;
        int dialog;
        const char* device;
        const char* logFile;
        const char* tag;
        const char* word;
        std::size_t fileLength;
        const char* defaultFile;
        const char* suggested;
        const pages::TraceFlagTable* flags;
    } cases[] = {
        {"Quillmount Orvalund / Solvane", "Quillmount Orvalund/Solvane", "Orvalund", 108, "",
         "C:\\HarluneOrvalundTrace.etl", "[HBC - ORVALUND - 2]", "ORVALUND", 1600, "OrvalundDef.bqc",
         "Orvalund.bqc", &pages::kOrvalundFlags},
        {"Quillmount Kvel", "Quillmount Kvel", "Kvel", 109, "\\\\.\\quillm", "C:\\HarluneKvelTrace.etl",
         "[HBC - KVEL - 1]", "KVEL", 1760, "QMKvelDef.bqc", "Kvel.bqc", &pages::kKvelFlags},
        {"Torsey", "Torsey", "Torsey", 158, "\\\\.\\qmhubs", "C:\\HarluneTorseyTrace.etl",
         "[HBC - TORSEY - 1]", "TORSEY", 2400, "TorseyDef.bqc", "Torsey.bqc", &pages::kTorseyFlags},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        const pages::DriverEntry& d = pages::Drivers()[i];
        EXPECT_EQ(d.displayName, c.displayName);
        EXPECT_EQ(d.messageName, c.messageName);
        EXPECT_EQ(d.pageSetKeyword, c.keyword);
        EXPECT_EQ(d.pageDialogId, c.dialog);
        EXPECT_EQ(d.deviceName, c.device);
        // Only a driver without a device is detected through WMI.
        EXPECT_EQ(d.detection == pages::DriverEntry::Detection::Wmi, d.deviceName.empty());
        EXPECT_EQ(d.defaultLogFile, c.logFile);
        EXPECT_EQ(d.fileTag, c.tag);
        EXPECT_EQ(d.fileDriverWord, c.word);
        EXPECT_NE(d.fileTag.find(d.fileDriverWord), std::string_view::npos);
        EXPECT_EQ(d.fileLength, c.fileLength);
        EXPECT_EQ(d.defaultConfigFile, c.defaultFile);
        EXPECT_EQ(d.suggestedFileName, c.suggested);
        EXPECT_EQ(&d.flags, c.flags);
    }
}

TEST(DriverCatalogue, DefaultTraceOptionsRecordsAreExact) {
    const struct {
        DriverIndex index;
        const char* record;
        std::size_t length;
    } cases[] = {
        {pages::kOrvalundIndex,
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneOrvalundTrace.etl*", 84},
        {pages::kKvelIndex,
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneKvelTrace.etl*", 80},
        {pages::kTorseyIndex,
         "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneTorseyTrace.etl*", 82},
    };
    for (const auto& c : cases) {
        const std::string_view record = pages::DriverByIndex(c.index).defaultTraceOptions;
        EXPECT_EQ(record, c.record);
        EXPECT_EQ(record.size(), c.length);
        // Every field in its place, the last one the driver's default log file.
        const core::TraceOptions options =
            core::ReadTraceOptions(std::string(record), core::FlagReading::Decimal);
        EXPECT_EQ(options.baseName, pages::DriverByIndex(c.index).defaultLogFile);
        EXPECT_EQ(core::WriteTraceOptions(options), record);
    }
}

} // namespace
