/*
 * Checks that both program-wide values start empty and keep what is assigned through their
 * references.
 */
#include "options/ProgramWide.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramWide, ValuesAreSharedAndStartEmpty) {
    EXPECT_EQ(options::EngineeringFlag(), 0);
    EXPECT_EQ(options::GlobalLoggerOptions(), "");
    options::GlobalLoggerOptions() = "TRACE_LEVEL_NONE*";
    options::EngineeringFlag() = 1;
    EXPECT_EQ(options::GlobalLoggerOptions(), "TRACE_LEVEL_NONE*");
    EXPECT_EQ(options::EngineeringFlag(), 1);
    // Restores the start values for later tests in this process.
    options::GlobalLoggerOptions().clear();
    options::EngineeringFlag() = 0;
}

} // namespace
