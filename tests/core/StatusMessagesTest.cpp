/*
 * Checks the text shown for an operation status: four codes have a sentence of their own, others
 * share a general one, and the number follows in decimal.
 */
#include "core/StatusMessages.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusMessages, KnownAndUnknownStatuses) {
    // The last case is the largest 32-bit value, which would print as -1 if the status were
    // formatted as signed.
    const struct {
        std::uint32_t status;
        const char* text;
    } cases[] = {
        {4201, "The given session is not running!\t\nOperation Status:  4201L\n"},
        {5, "User does not have enough privileges to execute this operation!\t\nOperation Status:  5L\n"},
        {14, "Not enough memory is available to complete this operation!\t\nOperation Status:  14L\n"},
        {24, "Buffer size is not enough for this operation!\t\nOperation Status:  24L\n"},
        {2, "The current operation failed!\t\nOperation Status:  2L\n"},
        {4212, "The current operation failed!\t\nOperation Status:  4212L\n"},
        {4294967295u, "The current operation failed!\t\nOperation Status:  4294967295L\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::FormatStatusMessage(c.status), c.text) << c.status;
}

} // namespace
