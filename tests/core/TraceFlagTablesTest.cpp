/*
 * Checks how ticked boxes become trace flag words and that the three drivers' tables are
 * consistent. States travel as a list in table order, while each box names the word and bit it
 * sets and the control that shows it, so position, bit and control are separate numbers. Ticked
 * turns labels into such a list, and ComputeTraceFlags folds the list into one word at a time.
 */
#include "core/TraceFlagTables.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string_view>
#include <vector>

namespace {

using core::TraceFlagTable;

// Check-box states with only the boxes of the given labels ticked.
std::vector<int> Ticked(const TraceFlagTable& table, std::initializer_list<std::string_view> labels) {
    std::vector<int> states(table.boxes.size(), 0);
    for (std::string_view label : labels) {
        // A label missing from the table fails the test here; otherwise a misspelt one would just
        // leave its bit out of the word.
        bool found = false;
        for (std::size_t i = 0; i < table.boxes.size(); ++i) {
            if (table.boxes[i].label == label) {
                states[i] = 1;
                found = true;
            }
        }
        EXPECT_TRUE(found) << label;
    }
    return states;
}

TEST(TraceFlagTables, WordsOfTickedBoxes) {
    const struct {
        const TraceFlagTable* table;
        std::initializer_list<std::string_view> labels;
        std::uint32_t first;
        std::uint32_t second;
    } cases[] = {
        {&core::kOrvalundFlags, {"Open"}, 0x1, 0},
        {&core::kKvelFlags, {"Open"}, 0x10, 0},
        {&core::kTorseyFlags, {"Open"}, 0x80, 0},
        {&core::kOrvalundFlags, {"Read Data Flow", "Write Data Flow"}, (1u << 23) | (1u << 24), 0},
        {&core::kKvelFlags, {"WMI"}, 1u << 28, 0},
        {&core::kTorseyFlags, {"HDLC Initialization"}, 1u << 24, 0},
        {&core::kTorseyFlags, {"HDLC Receive"}, 0, 0x40},
        {&core::kTorseyFlags, {"Timer Reset", "Power"}, 1u << 14, 0x1},
        {&core::kOrvalundFlags, {}, 0, 0},
    };
    for (const auto& c : cases) {
        const std::vector<int> states = Ticked(*c.table, c.labels);
        EXPECT_EQ(core::ComputeTraceFlags(*c.table, states, 0), c.first);
        // Word 1 is asked for even where a table has a single word, and must then be 0.
        EXPECT_EQ(core::ComputeTraceFlags(*c.table, states, 1), c.second);
    }
}

TEST(TraceFlagTables, AllBoxesTickedFillTheUsedBits) {
    // The masks follow from the counts: 25 boxes fill bits 0 to 24, which is 0x01FFFFFF, and the
    // 43 of Torsey split into 27 in the first word and 16 in the second.
    const struct {
        const TraceFlagTable* table;
        std::size_t boxes;
        int words;
        std::uint32_t first;
        std::uint32_t second;
    } cases[] = {
        {&core::kOrvalundFlags, 25, 1, 0x01FFFFFF, 0},
        {&core::kKvelFlags, 29, 1, 0x1FFFFFFF, 0},
        {&core::kTorseyFlags, 43, 2, 0x07FFFFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.table->boxes.size(), c.boxes);
        EXPECT_EQ(c.table->wordCount, c.words);
        // Any non-zero state counts as ticked.
        const std::vector<int> states(c.table->boxes.size(), -7);
        EXPECT_EQ(core::ComputeTraceFlags(*c.table, states, 0), c.first);
        EXPECT_EQ(core::ComputeTraceFlags(*c.table, states, 1), c.second);
    }
}

TEST(TraceFlagTables, EveryBoxHasItsOwnBitAndControl) {
    for (const TraceFlagTable* table : {&core::kOrvalundFlags, &core::kKvelFlags, &core::kTorseyFlags}) {
        // Bits are compared as pairs of word and bit, because the same bit number may occur once
        // in each word.
        std::set<std::pair<int, int>> bits;
        std::set<int> controls;
        std::size_t inSecondWord = 0;
        for (const auto& box : table->boxes) {
            EXPECT_TRUE(bits.insert({box.word, box.bit}).second) << box.label;
            EXPECT_TRUE(controls.insert(box.control).second) << box.label;
            EXPECT_GE(box.word, 0);
            EXPECT_LT(box.word, table->wordCount);
            inSecondWord += box.word == 1;
        }
        if (table == &core::kTorseyFlags)
            EXPECT_EQ(inSecondWord, 16u);
        else
            EXPECT_EQ(inSecondWord, 0u);
    }
}

TEST(TraceFlagTables, PositionOfControl) {
    EXPECT_EQ(core::BoxPositionOfControl(core::kOrvalundFlags, 1049), 0);  // "Close" comes first
    EXPECT_EQ(core::BoxPositionOfControl(core::kOrvalundFlags, 1022), 24); // "Write Data Flow" last
    EXPECT_EQ(core::BoxPositionOfControl(core::kTorseyFlags, 1275),
              38);                                                     // "Timer Reset" before "COM Transmit"
    EXPECT_EQ(core::BoxPositionOfControl(core::kKvelFlags, 1285), -1); // "DPC" is on the Orvalund page only
    EXPECT_EQ(core::BoxPositionOfControl(core::kTorseyFlags, 1273), -1); // the Apply button
}

TEST(TraceFlagTables, ShortStateListsReadMissingBoxesAsClear) {
    // The position in the list is not the bit number: position 0 sets bit 1 and position 1 sets
    // bit 13. The other 23 boxes have no entry and add nothing.
    const std::vector<int> states = {1, 1}; // "Close" and "DPC"
    EXPECT_EQ(core::ComputeTraceFlags(core::kOrvalundFlags, states), (1u << 1) | (1u << 13));
}

} // namespace
