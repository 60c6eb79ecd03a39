/*
 * Pins down how two star-separated records become TraceSettings: the 17 fields of a driver's trace
 * options and the eight of the Global Logger. Both parsers are static and are called here on text
 * alone, so no simulated machine is set up. Short, odd and empty records stand beside the regular
 * ones, because the parsers fall back to defaults rather than report an error.
 */
#include <gtest/gtest.h>

#include "core/DriverCatalogue.h"
#include "tracing/TraceSession.h"

namespace {

using tracing::CTraceSession;
using tracing::TraceSettings;

// A trace options record from its 17 fields.
std::string Record(std::initializer_list<const char*> fields) {
    std::string record;
    // The star closes a field rather than separating two, so the last field gets one as well. A
    // shorter list gives a record whose tail is missing.
    for (const char* field : fields)
        record += std::string(field) + "*";
    return record;
}

// A catalogue record must mean file output at level 5 with nothing else switched on. The provider
// flags are not part of it and stay 0.
TEST(ParseTraceOptions, DefaultRecordsLogToTheirDriversFile) {
    for (const core::DriverEntry& driver : core::Drivers()) {
        const TraceSettings settings =
            CTraceSession::ParseTraceOptions(std::string(driver.defaultTraceOptions));
        EXPECT_EQ(settings.toDebugger, 0u);
        EXPECT_EQ(settings.level, 5u);
        EXPECT_EQ(settings.kernelFlags, 0u);
        EXPECT_EQ(settings.logFileMode, 0x4000u);
        EXPECT_EQ(settings.maxFileSize, 0u);
        EXPECT_EQ(settings.flushTimer, 0u);
        EXPECT_EQ(settings.logFileName, driver.defaultLogFile);
        EXPECT_EQ(settings.firstProviderFlags, 0u);
        EXPECT_EQ(settings.secondProviderFlags, 0u);
    }
}

// Fields 4 to 7 add the kernel flags 0x1, 0x2, 0x100 and 0x10000. Field 8 adds 0x100 to the mode;
// 11, 13 and 15 add 0x1, 0x2 and 0x8, each followed by its size. With all on, 0x4000 + 0x100 + 0x8
// + 0x2 + 0x1 gives 0x410B, and the last size, 40, stays.
TEST(ParseTraceOptions, FieldsToSettings) {
    const struct {
        const char* what;
        std::string record;
        // toDebugger is 1 unless the first field is exactly 1, so even an empty field selects the
        // debugger. Field 10 reaches flushTimer only when field 9 is 1.
        std::uint32_t toDebugger, level, kernelFlags, logFileMode, maxFileSize, flushTimer;
        const char* logFileName;
    } cases[] = {
        {"sequential",
         Record({"1", "0", "TRACE_LEVEL_ERROR", "0", "0", "0", "0", "0", "0", "2", "1", "20", "0", "30", "0",
                 "40", "C:\\a.etl"}),
         0, 2, 0, 0x4001, 20, 0, "C:\\a.etl"},
        {"circular",
         Record({"1", "0", "TRACE_LEVEL_NONE", "0", "0", "0", "0", "0", "0", "2", "0", "20", "1", "30", "0",
                 "40", "C:\\a.etl"}),
         0, 0, 0, 0x4002, 30, 0, "C:\\a.etl"},
        {"new file",
         Record({"1", "0", "TRACE_LEVEL_WARNING", "0", "0", "0", "0", "0", "0", "2", "0", "20", "0", "30",
                 "1", "40", "C:\\a.etl"}),
         0, 3, 0, 0x4008, 40, 0, "C:\\a%d.etl"},
        {"all modes: the last size wins",
         Record({"1", "0", "TRACE_LEVEL_CRITICAL", "0", "0", "0", "0", "1", "1", "7", "1", "20", "1", "30",
                 "1", "40", "C:\\a.etl"}),
         0, 1, 0, 0x410B, 40, 7, "C:\\a%d.etl"},
        {"sequential and circular",
         Record({"1", "0", "TRACE_LEVEL_INFORMATION", "0", "0", "0", "0", "0", "0", "2", "1", "20", "1", "30",
                 "0", "40", "C:\\a.etl"}),
         0, 4, 0, 0x4003, 30, 0, "C:\\a.etl"},
        {"kernel flags are read with file output too",
         Record({"1", "0", "TRACE_LEVEL_VERBOSE", "1", "1", "1", "1", "1", "0", "9", "0", "20", "0", "30",
                 "0", "40", "C:\\a.etl"}),
         0, 5, 0x10103, 0x4100, 0, 0, "C:\\a.etl"},
        {"one kernel flag", Record({"0", "1", "TRACE_LEVEL_VERBOSE", "0", "0", "1", "0"}), 1, 5, 0x100,
         0x4000, 0, 0, ""},
        {"flags are on only when exactly 1",
         Record({"01", "0", "TRACE_LEVEL_VERBOSE", " 1", "1 ", "true", "", "01", "01", "7", "01", "20", "01",
                 "30", "01", "40", "C:\\a.etl"}),
         1, 5, 0, 0x4000, 0, 0, "C:\\a.etl"},
        {"numbers are read as atoi does",
         Record({"1", "0", "TRACE_LEVEL_VERBOSE", "0", "0", "0", "0", "0", "1", " 12s", "1", "0042", "0",
                 "30", "0", "40", ""}),
         0, 5, 0, 0x4001, 42, 12, ""},
        {"a level name followed by more letters", Record({"1", "0", "TRACE_LEVEL_ERRORX"}), 0, 2, 0, 0x4000,
         0, 0, ""},
        {"an unknown level leaves the default", Record({"1", "0", "TRACE_LEVEL_LOUD"}), 0, 5, 0, 0x4000, 0, 0,
         ""},
        {"an empty record selects the debugger", "", 1, 5, 0, 0x4000, 0, 0, ""},
        {"a name with a star ends early",
         Record({"1", "0", "TRACE_LEVEL_VERBOSE", "0", "0", "0", "0", "0", "0", "2", "0", "512", "0", "512",
                 "0", "512", "C:\\a", "b.etl"}),
         0, 5, 0, 0x4000, 0, 0, "C:\\a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TraceSettings settings = CTraceSession::ParseTraceOptions(c.record);
        EXPECT_EQ(settings.toDebugger, c.toDebugger);
        EXPECT_EQ(settings.level, c.level);
        EXPECT_EQ(settings.kernelFlags, c.kernelFlags);
        EXPECT_EQ(settings.logFileMode, c.logFileMode);
        EXPECT_EQ(settings.maxFileSize, c.maxFileSize);
        EXPECT_EQ(settings.flushTimer, c.flushTimer);
        EXPECT_EQ(settings.logFileName, c.logFileName);
    }
}

// New-file mode puts %d before each dot of the path, not just before the extension, so a dot in a
// folder name gets one too.
TEST(ParseTraceOptions, NewFileModeNumbersEveryDot) {
    const std::string record = Record({"1", "0", "TRACE_LEVEL_VERBOSE", "0", "0", "0", "0", "0", "0", "2",
                                       "0", "512", "0", "512", "1", "8", "C:\\logs.v2\\trace.etl"});
    EXPECT_EQ(CTraceSession::ParseTraceOptions(record).logFileName, "C:\\logs%d.v2\\trace%d.etl");
}

// In the second row the switches 1, 0, 1, 1 add up to 0x1 + 0x100 + 0x10000 = 0x10101. The file
// name is kept as written, without the %d of new-file mode.
TEST(ParseGlobalLoggerOptions, FieldsToSettings) {
    const struct {
        const char* what;
        std::string record;
        std::uint32_t level, kernelFlags, flushTimer;
        const char* logFileName;
    } cases[] = {
        {"default", std::string(core::kGlobalLoggerDefaultOptions), 5, 0, 0, "C:\\HarluneGlobalTrace.etl"},
        {"flush and kernel flags",
         Record({"TRACE_LEVEL_WARNING", "1", "0", "1", "1", "1", "30", "D:\\g.v1.etl"}), 3, 0x10101, 30,
         "D:\\g.v1.etl"},
        {"flush off ignores its interval", Record({"TRACE_LEVEL_NONE", "0", "1", "0", "0", "0", "30", "x"}),
         0, 0x2, 0, "x"},
        {"flags are on only when exactly 1",
         Record({"TRACE_LEVEL_ERROR", "01", "1 ", "2", "", " 1", "30", "x"}), 2, 0, 0, "x"},
        {"unknown level", Record({"VERBOSE", "0", "0", "0", "0", "0", "2", "x"}), 5, 0, 0, "x"},
        {"empty", "", 5, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TraceSettings settings = CTraceSession::ParseGlobalLoggerOptions(c.record);
        EXPECT_EQ(settings.level, c.level);
        EXPECT_EQ(settings.kernelFlags, c.kernelFlags);
        EXPECT_EQ(settings.flushTimer, c.flushTimer);
        EXPECT_EQ(settings.logFileName, c.logFileName);
        // The record has no fields for file mode or size, so both keep the same values in each
        // case.
        EXPECT_EQ(settings.logFileMode, 0x4000u);
        EXPECT_EQ(settings.maxFileSize, 0u);
    }
}

} // namespace
