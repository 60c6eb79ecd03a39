#include "core/OptionsRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::FlagReading;

// The two documented readings of a flag field: the dialogs convert it as a decimal number, the controller
// takes it as on only when it is exactly "1".
TEST(OptionsRecords, TheTwoFlagReadings) {
    const struct {
        const char* field;
        int decimal;
        int exactlyOne;
    } cases[] = {
        {"1", 1, 1},  {"0", 0, 0}, {"01", 1, 0}, {" 1", 1, 0},
        {"1 ", 1, 0}, {"2", 2, 0}, {"", 0, 0},   {"x", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Field 4 of a trace options record, field 2 of a Global Logger options record: both process events.
        const std::string trace = std::string("1*0*L*") + c.field + "*";
        const std::string globalLogger = std::string("L*") + c.field + "*";
        EXPECT_EQ(core::ReadTraceOptions(trace, FlagReading::Decimal).process, c.decimal);
        EXPECT_EQ(core::ReadTraceOptions(trace, FlagReading::ExactlyOne).process, c.exactlyOne);
        EXPECT_EQ(core::ReadGlobalLoggerOptions(globalLogger, FlagReading::Decimal).process, c.decimal);
        EXPECT_EQ(core::ReadGlobalLoggerOptions(globalLogger, FlagReading::ExactlyOne).process, c.exactlyOne);
    }
}

TEST(OptionsRecords, GlobalLoggerFieldsInRecordOrder) {
    const core::GlobalLoggerOptions read =
        core::ReadGlobalLoggerOptions("TRACE_LEVEL_NONE*1*0*0*1*1*7*C:\\g.etl*extra*", FlagReading::Decimal);
    EXPECT_EQ(read.level, "TRACE_LEVEL_NONE");
    EXPECT_EQ(std::vector({read.process, read.thread, read.diskIo, read.network, read.flush}),
              std::vector({1, 0, 0, 1, 1}));
    EXPECT_EQ(read.flushInterval, "7");
    EXPECT_EQ(read.fileName, "C:\\g.etl");
    // Text after the last field is not read, and so not written back.
    EXPECT_EQ(core::WriteGlobalLoggerOptions(read), "TRACE_LEVEL_NONE*1*0*0*1*1*7*C:\\g.etl*");
    // The built-in values are the default record.
    EXPECT_EQ(core::WriteGlobalLoggerOptions({}),
              "TRACE_LEVEL_VERBOSE*0*0*0*0*0*2*C:\\HarluneGlobalTrace.etl*");
    // A short record reads the missing fields as empty.
    EXPECT_EQ(core::WriteGlobalLoggerOptions(core::ReadGlobalLoggerOptions("L*01*", FlagReading::ExactlyOne)),
              "L*0*0*0*0*0***");
}

TEST(OptionsRecords, PageRecordIsTheBoxesThenTheTraceOptionsWhole) {
    const core::PageRecord page = core::ReadPageRecord("1*0*01*1*0*L*rest*", 3);
    EXPECT_EQ(page.states, std::vector({1, 0, 1}));
    EXPECT_EQ(page.traceOptions, "1*0*L*rest*");
    EXPECT_EQ(core::WritePageRecord(std::vector({1, 0, 2}), page.traceOptions), "1*0*1*1*0*L*rest*");
    // A record shorter than the boxes leaves the rest off.
    EXPECT_EQ(core::ReadPageRecord("1*", 3).states, std::vector({1, 0, 0}));
}

} // namespace
