/*
 * Tests the rules for the trace options and the Global Logger options, and the conversion between
 * a trace options record and its values, without opening a dialog. A check test starts from the
 * built-in values, changes a few and calls FirstFailingCheck, which returns the first failure with
 * its control and message, or nothing. The file-name test is passed in as a callable, so a spy
 * decides its answer here and no file is needed.
 */
#include "options/TraceOptionsChecks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "options/GLOptionsChecks.h"
#include "resources/Resources.h"

namespace {

using TraceOptionsValues = core::TraceOptions;

constexpr const char* kKvelDefault =
    "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneKvelTrace.etl*";

// A file name test that accepts every name and remembers what it was asked.
struct FileTestSpy {
    bool answer = true;
    std::vector<std::string> asked;
    // The callable holds a pointer to the spy, so the spy must outlive it. The answer is read at
    // each call, and the names asked pile up over several checks.
    auto Test() {
        return [this](const std::string& name) {
            asked.push_back(name);
            return answer;
        };
    }
};

// A count must not be empty or begin with 0: 05 and 00000 fail, while 10 passes because its zero
// is not the first character.
TEST(TraceOptionsChecks, CountTextsThatPassAndFail) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"", false},  {"0", false},   {"05", false},   {"00000", false}, {"5", true},
                 {"10", true}, {"9999", true}, {"99999", true}, {"1000", true}};
    for (const auto& c : cases)
        EXPECT_EQ(options::IsValidCountText(c.text), c.valid) << '"' << c.text << '"';
}

// The built-in values pass the checks, so each case sets only what it is about. A number is
// checked only while its flag is on: interval 0 passes without flush, and three empty sizes pass
// while no mode is ticked. Where two values are wrong, the case shows the order: flush interval,
// then sizes, then base name.
TEST(TraceOptionsChecks, EachTickedNumberIsCheckedWithItsMessageAndControl) {
    using Edit = void (*)(TraceOptionsValues&);
    const struct {
        const char* name;
        Edit edit;
        int control; // 0: every check passes
        std::string_view message;
    } cases[] = {
        {"flush interval 0", [](TraceOptionsValues& v) { v.flush = 1, v.interval = "0"; },
         res::kIdOptFlushInterval, options::kInvalidFlushInterval},
        {"flush interval 05", [](TraceOptionsValues& v) { v.flush = 1, v.interval = "05"; },
         res::kIdOptFlushInterval, options::kInvalidFlushInterval},
        {"flush interval empty", [](TraceOptionsValues& v) { v.flush = 1, v.interval = ""; },
         res::kIdOptFlushInterval, options::kInvalidFlushInterval},
        {"flush interval 10", [](TraceOptionsValues& v) { v.flush = 1, v.interval = "10"; }, 0, {}},
        {"interval 0 without flush", [](TraceOptionsValues& v) { v.interval = "0"; }, 0, {}},
        {"sequential size 0", [](TraceOptionsValues& v) { v.sequential = 1, v.sequentialSize = "0"; },
         res::kIdOptSequentialSize, options::kInvalidMaximumFileSize},
        {"circular size empty", [](TraceOptionsValues& v) { v.circular = 1, v.circularSize = ""; },
         res::kIdOptCircularSize, options::kInvalidMaximumFileSize},
        {"new-file size 064", [](TraceOptionsValues& v) { v.newFile = 1, v.newFileSize = "064"; },
         res::kIdOptNewFileSize, options::kInvalidMaximumFileSize},
        {"new-file size 64", [](TraceOptionsValues& v) { v.newFile = 1, v.newFileSize = "64"; }, 0, {}},
        {"unticked modes keep empty sizes",
         [](TraceOptionsValues& v) { v.sequentialSize = v.circularSize = v.newFileSize = ""; },
         0,
         {}},
        {"the flush interval is checked before the sizes",
         [](TraceOptionsValues& v) {
             v.flush = 1, v.interval = "", v.sequential = 1, v.sequentialSize = "0";
         },
         res::kIdOptFlushInterval, options::kInvalidFlushInterval},
        {"a size is checked before the base name",
         [](TraceOptionsValues& v) { v.circular = 1, v.circularSize = "0", v.baseName = "nodot"; },
         res::kIdOptCircularSize, options::kInvalidMaximumFileSize},
    };
    for (const auto& c : cases) {
        TraceOptionsValues values;
        c.edit(values);
        FileTestSpy files;
        const auto failure = options::FirstFailingCheck(values, files.Test());
        if (c.control == 0) {
            EXPECT_FALSE(failure) << c.name;
        } else {
            ASSERT_TRUE(failure) << c.name;
            EXPECT_EQ(failure->control, c.control) << c.name;
            EXPECT_EQ(failure->message, c.message) << c.name;
        }
    }
}

TEST(TraceOptionsChecks, BaseNameNeedsADotOnlyUnderLogFileOutput) {
    TraceOptionsValues values;
    values.baseName = "C:\\HarluneTrace";
    FileTestSpy files;
    auto failure = options::FirstFailingCheck(values, files.Test());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->control, res::kIdOptBaseName);
    EXPECT_EQ(failure->message, "Base Name for the log file(s) needs to have an extention! (*.etl)\t");
    // The missing dot is reported before the file-name test is called.
    EXPECT_TRUE(files.asked.empty());

    // With log file output off the same name passes, though it still has no dot.
    values.logFiles = 0;
    values.debugger = 1;
    EXPECT_FALSE(options::FirstFailingCheck(values, files.Test()));
    // Under debugger output the name is still tested as a file name.
    EXPECT_EQ(files.asked, std::vector<std::string>{"C:\\HarluneTrace"});
    // The values stay the same; only the file-name test now refuses, which gives another message
    // for the same control.
    files.answer = false;
    failure = options::FirstFailingCheck(values, files.Test());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->control, res::kIdOptBaseName);
    EXPECT_EQ(failure->message, "The provided Base Name for the log file(s) is not valid!\t");
}

// The dot is looked for in the whole text: here it stands in the folder name logs.d, and trace
// passes without an extension of its own.
TEST(TraceOptionsChecks, ADotAnywhereCountsAsAnExtension) {
    TraceOptionsValues values;
    values.baseName = "C:\\logs.d\\trace";
    FileTestSpy files;
    EXPECT_FALSE(options::FirstFailingCheck(values, files.Test()));
}

// Only flags are normalised: "01" and " 1" come out as 1, while the texts trace_level_error and 05
// stay as written. Reading fills in no built-in values, so a short record gets empty texts where
// the built-in ones are 2 and 512.
TEST(TraceOptionsValues, ReadAndFormRoundTrip) {
    const struct {
        const char* record;
        const char* formed;
    } cases[] = {
        {kKvelDefault, kKvelDefault},
        // flags by decimal conversion; texts unchanged
        {"01* 1*trace_level_error*1*0*1*0*1*1*05*1**0*7*0*8*name*",
         "1*1*trace_level_error*1*0*1*0*1*1*05*1**0*7*0*8*name*"},
        // a short record reads the missing fields as empty texts and flags that are off
        {"0*1*TRACE_LEVEL_NONE*", "0*1*TRACE_LEVEL_NONE*0*0*0*0*0*0**0**0**0***"},
        // fields after the seventeenth are not read
        {"1*0*L*0*0*0*0*0*0*2*0*512*0*512*0*512*f.etl*extra*",
         "1*0*L*0*0*0*0*0*0*2*0*512*0*512*0*512*f.etl*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::WriteTraceOptions(core::ReadTraceOptions(c.record, core::FlagReading::Decimal)),
                  c.formed)
            << c.record;
}

// The check tests above start from these values: interval 2, sizes 512 and a file name with a dot,
// which is why they pass unedited.
TEST(TraceOptionsValues, BuiltInValues) {
    EXPECT_EQ(core::WriteTraceOptions(TraceOptionsValues{}),
              "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneTrace.etl*");
}

} // namespace

namespace {

// The order is interval, dot, then the file itself. The case "interval before file name" breaks
// all three, with flush on and an empty interval, the name x and a refusing spy, and still only
// the interval is reported.
TEST(GlobalLoggerChecks, FirstFailingCheckInOrderWithItsMessageAndControl) {
    using GlobalLoggerValues = core::GlobalLoggerOptions;
    const auto with = [](auto change) {
        GlobalLoggerValues values;
        change(values);
        return values;
    };
    const struct {
        const char* what;
        GlobalLoggerValues values;
        bool fileUsable;
        std::optional<int> control;
        std::string_view message;
    } cases[] = {
        {"built-in values", GlobalLoggerValues{}, true, std::nullopt, {}},
        {"interval unchecked while flush is off",
         with([](auto& v) { v.flushInterval = "0"; }),
         true,
         std::nullopt,
         {}},
        {"interval starting with 0", with([](auto& v) { v.flush = 1, v.flushInterval = "05"; }), true,
         res::kIdOptFlushInterval, options::kInvalidFlushInterval},
        {"interval before file name",
         with([](auto& v) { v.flush = 1, v.flushInterval = "", v.fileName = "x"; }), false,
         res::kIdOptFlushInterval, options::kInvalidFlushInterval},
        {"no dot in the file name", with([](auto& v) { v.fileName = "C:\\boot"; }), true, res::kIdOptBaseName,
         options::kFileNeedsExtension},
        {"file cannot be opened", GlobalLoggerValues{}, false, res::kIdOptBaseName,
         options::kBaseNameNotValid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileTestSpy files;
        files.answer = c.fileUsable;
        const auto failure = options::FirstFailingCheck(c.values, files.Test());
        // Past this line the failure and the expected control are both set or both empty, so the
        // one condition below covers both.
        ASSERT_EQ(failure.has_value(), c.control.has_value());
        if (failure) {
            EXPECT_EQ(failure->control, *c.control);
            EXPECT_EQ(failure->message, c.message);
        }
    }
}

} // namespace
