// The trace flag tables: one check box per trace category, each setting one bit of a trace flag word.
// The page templates, the page records and the configuration file slots all read these tables.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace core {

struct TraceFlagBox {
    int control;            // control number of the check box
    std::string_view label; // its text
    int word;               // 0: the first trace flag word, 1: the second (Torsey page only)
    int bit;                // 0 is the least significant bit
    int x, y, cx, cy;       // place and size in dialog units
};

// Boxes in record order: the page record, the configuration files and undo all follow this order.
struct TraceFlagTable {
    std::span<const TraceFlagBox> boxes;
    int wordCount; // 1, or 2 for the Torsey page
};

extern const TraceFlagTable kOrvalundFlags;
extern const TraceFlagTable kKvelFlags;
extern const TraceFlagTable kTorseyFlags;

// The flag word `word` from the check-box states (one per box, in record order; non-zero is set).
std::uint32_t ComputeTraceFlags(const TraceFlagTable& table, std::span<const int> states, int word = 0);

// The position (0-based, record order) of the box with this control number, or -1.
int BoxPositionOfControl(const TraceFlagTable& table, int control);

} // namespace core
