/*
 * Checks the helpers that take a star-separated trace options record apart, read its fields as
 * numbers or trace levels, and write a record. The reading tests run tables of inputs and expected
 * results through a loop, while the writer's test chains its calls and compares the finished text.
 * The tests share no state.
 */
#include "core/TraceOptionsRecord.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

TEST(TakeNextField, SplitsFieldByField) {
    const struct {
        const char* record;
        std::vector<std::string> fields; // what successive calls return
        const char* rest;
    } cases[] = {
        {"", {"", ""}, ""},                       // an empty record stays empty
        {"1*0*", {"1", "0", ""}, ""},             // a short record reads the rest as empty
        {"a*b*c*d*", {"a", "b"}, "c*d*"},         // later fields are left unread
        {"**x*", {"", "", "x"}, ""},              // empty fields
        {"C:\\no star", {"C:\\no star", ""}, ""}, // text without "*" is the whole field
        {"1*tail", {"1", "tail", ""}, ""},
    };
    for (const auto& c : cases) {
        // The call cuts the field and its star off the string it is given, so each row works on
        // its own copy. From "1*0*" it returns "1" and leaves "0*", then "0", then an empty field.
        std::string record = c.record;
        for (const auto& expected : c.fields)
            EXPECT_EQ(core::TakeNextField(record), expected) << c.record;
        EXPECT_EQ(record, c.rest) << c.record;
    }
}

// A sign counts only directly before a digit, so "- 1" and "--1" give 0.
TEST(DecimalValue, ReadsLikeAtoi) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"01", 1},
        {" 1", 1},
        {"\t\n 42", 42},
        {"-1", -1},
        {"+7", 7},
        {"abc", 0},
        {"2abc", 2},
        {"", 0},
        {"- 1", 0},
        {"--1", 0},
        {"1 2", 1},
        {"512", 512},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999999999999999999", INT_MAX}, // held at the limit instead of overflowing
        {"-99999999999999999999999999", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::DecimalValue(c.text), c.value) << '"' << c.text << '"';
}

// TRACE_LEVEL_ERRO lacks one letter of a name and gives -1, the answer for no match.
TEST(LevelOfName, FirstNameTheTextBeginsWith) {
    const struct {
        const char* text;
        int level;
    } cases[] = {
        {"TRACE_LEVEL_NONE", 0},
        {"TRACE_LEVEL_CRITICAL", 1},
        {"TRACE_LEVEL_ERROR", 2},
        {"TRACE_LEVEL_WARNING", 3},
        {"TRACE_LEVEL_INFORMATION", 4},
        {"TRACE_LEVEL_VERBOSE", 5},
        {"TRACE_LEVEL_ERRORX", 2},
        {"TRACE_LEVEL_VERBOSE*0*0*", 5}, // the rest of a record after the level
        {"TRACE_LEVEL_ERRO", -1},
        {"trace_level_error", -1},
        {" TRACE_LEVEL_ERROR", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::LevelOfName(c.text), c.level) << c.text;
}

TEST(RecordWriter, FlagsAndTextsEachClosedByStar) {
    core::RecordWriter writer;
    // Flag(-3) is written as 1, and an empty text still gets its star, hence the two stars before
    // the path.
    writer.Flag(1).Flag(0).Text("TRACE_LEVEL_ERROR").Flag(-3).Text("").Text("C:\\a.etl");
    EXPECT_EQ(writer.Record(), "1*0*TRACE_LEVEL_ERROR*1**C:\\a.etl*");
    EXPECT_EQ(core::RecordWriter().Record(), "");
}

} // namespace
