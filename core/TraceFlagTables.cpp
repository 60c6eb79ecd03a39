/*
 * Describes the trace check boxes of three pages as constant rows and turns their on/off states
 * into flag words. A row's position in its table ties a box to its state, while the control number
 * ties it to the window and word and bit give its place in the result. BoxPositionOfControl goes
 * from control number to position, and ComputeTraceFlags goes from the states at those positions
 * to one word per call. Both only read the tables, so moving a row changes which box a stored
 * state belongs to.
 */
#include "core/TraceFlagTables.h"

namespace core {
namespace {

// Columns: control, label, word, bit, x, y, width, height.

constexpr TraceFlagBox kOrvalundBoxes[] = {
    {1049, "Close", 0, 1, 20, 205, 33, 10},
    {1285, "DPC", 0, 13, 170, 25, 31, 10},
    {1281, "Receive", 0, 3, 95, 85, 61, 10},
    {1024, "Initialization", 0, 14, 20, 25, 55, 12},
    {1023, "Internal IO Control", 0, 19, 20, 145, 71, 10},
    {1283, "Interrupt", 0, 12, 20, 100, 39, 10},
    {1029, "IO Control", 0, 18, 20, 130, 47, 10},
    {1051, "Memory", 0, 2, 95, 55, 41, 10},
    {1039, "Miscellaneous", 0, 9, 20, 70, 58, 12},
    {1046, "Open", 0, 0, 20, 220, 33, 10},
    {1282, "Transmit", 0, 4, 95, 100, 61, 10},
    {1026, "PnP", 0, 17, 95, 175, 29, 10},
    {1013, "Port", 0, 6, 95, 40, 29, 10},
    {1000, "Power", 0, 20, 95, 190, 62, 10},
    {1279, "Queue In", 0, 11, 95, 130, 67, 10},
    {1280, "Queue Out", 0, 8, 95, 145, 67, 10},
    {1015, "Read", 0, 10, 20, 190, 33, 10},
    {1020, "SSCI", 0, 5, 170, 40, 32, 10},
    {1025, "Start", 0, 15, 20, 40, 55, 12},
    {1284, "Stop", 0, 16, 20, 55, 38, 10},
    {1034, "Test", 0, 22, 95, 25, 30, 10},
    {1028, "WMI", 0, 21, 20, 115, 31, 10},
    {1018, "Write", 0, 7, 20, 175, 33, 10},
    {1286, "Read Data Flow", 0, 23, 170, 70, 70, 10},
    {1022, "Write Data Flow", 0, 24, 170, 85, 70, 10},
};

// The 29 boxes fill bits 0 to 28 once each. A control number shared with another table need not
// keep its bit: 1049 is bit 1 in the Orvalund table, 5 here and 8 in the Torsey table.
constexpr TraceFlagBox kKvelBoxes[] = {
    {1050, "Cancel", 0, 10, 20, 190, 38, 10},
    {1049, "Close", 0, 5, 20, 205, 33, 10},
    {1281, "Receive", 0, 18, 95, 85, 61, 10},
    {1024, "Initialization", 0, 8, 20, 25, 55, 12},
    {1032, "Internal", 0, 21, 20, 100, 39, 10},
    {1029, "IO Control", 0, 11, 20, 130, 47, 10},
    {1044, "IRP Queue In", 0, 0, 170, 100, 59, 10},
    {1041, "IRP Queue Out", 0, 1, 170, 115, 65, 10},
    {1051, "Memory", 0, 20, 170, 70, 41, 10},
    {1039, "Miscellaneous", 0, 24, 20, 70, 58, 12},
    {1046, "Open", 0, 4, 20, 220, 33, 10},
    {1021, "Options", 0, 26, 20, 55, 55, 12},
    {1282, "Transmit", 0, 19, 95, 100, 61, 10},
    {1026, "PnP", 0, 12, 95, 175, 29, 10},
    {1277, "PnP Add", 0, 13, 95, 190, 62, 10},
    {1278, "PnP Power", 0, 14, 95, 205, 62, 10},
    {1031, "Poll", 0, 16, 95, 55, 27, 10},
    {1013, "Port", 0, 17, 95, 40, 29, 10},
    {1279, "Queue In", 0, 2, 95, 130, 67, 10},
    {1280, "Queue Out", 0, 3, 95, 145, 67, 10},
    {1015, "Read", 0, 6, 20, 175, 33, 10},
    {1020, "SSCI", 0, 15, 170, 145, 77, 10},
    {1025, "Start", 0, 9, 20, 40, 55, 12},
    {1034, "Test", 0, 25, 95, 25, 30, 10},
    {1056, "Thread Control", 0, 27, 170, 25, 63, 10},
    {1275, "Timer Reset", 0, 23, 170, 55, 60, 10},
    {1276, "Timers", 0, 22, 170, 40, 37, 10},
    {1028, "WMI", 0, 28, 20, 115, 31, 10},
    {1018, "Write", 0, 7, 20, 160, 33, 10},
};

// The 43 boxes are spread over two words: 27 fill bits 0 to 26 of word 0 and 16 fill bits 0 to 15
// of word 1. A bit number therefore identifies a box only together with its word; bit 8 is Close
// in word 0 and HDLC Miscellaneous in word 1.
constexpr TraceFlagBox kTorseyBoxes[] = {
    {1050, "Cancel", 0, 26, 20, 195, 38, 10},
    {1049, "Close", 0, 8, 20, 210, 33, 10},
    {1052, "Connection Status", 0, 2, 170, 150, 74, 10},
    {1036, "Events", 0, 11, 95, 180, 38, 10},
    {1005, "HDLC Initialization", 0, 24, 250, 25, 73, 10},
    {1008, "HDLC Miscellaneous", 1, 8, 250, 70, 79, 10},
    {1006, "HDLC Receive", 1, 6, 250, 40, 64, 10},
    {1007, "HDLC Transmit", 1, 7, 250, 55, 64, 10},
    {1024, "Initialization", 0, 21, 20, 25, 55, 12},
    {1032, "Internal", 0, 6, 19, 95, 39, 10},
    {1030, "Internal IO Control", 0, 4, 20, 140, 70, 10},
    {1029, "IO Control", 0, 3, 20, 125, 47, 10},
    {1044, "IRP Queue In", 1, 1, 170, 190, 59, 10},
    {1041, "IRP Queue Out", 1, 2, 170, 205, 65, 10},
    {1051, "Memory", 0, 12, 95, 225, 41, 10},
    {1055, "MicroCode Load", 0, 1, 170, 165, 68, 10},
    {1039, "Miscellaneous", 0, 10, 20, 70, 58, 12},
    {1001, "NIC Initialization", 0, 25, 170, 80, 66, 10},
    {1016, "NIC Miscellaneous", 1, 5, 170, 125, 75, 10},
    {1002, "NIC Receive", 1, 3, 170, 95, 57, 10},
    {1003, "NIC Transmit", 1, 4, 170, 110, 57, 10},
    {1046, "Open", 0, 7, 20, 225, 33, 10},
    {1021, "Options", 0, 20, 20, 55, 55, 12},
    {1026, "PnP", 0, 23, 250, 110, 29, 10},
    {1031, "Poll", 0, 5, 95, 55, 27, 10},
    {1013, "Port", 0, 17, 95, 40, 29, 10},
    {1000, "Power", 1, 0, 250, 95, 36, 10},
    {1045, "QIN Get Local", 1, 15, 170, 55, 61, 10},
    {1042, "QIN Get Remote", 1, 13, 170, 25, 69, 10},
    {1043, "QIN Put Remote", 1, 14, 170, 40, 68, 10},
    {1015, "Read", 0, 19, 20, 180, 33, 10},
    {1017, "COM Receive", 1, 11, 95, 80, 61, 10},
    {1009, "Packet Receive", 1, 9, 95, 125, 67, 10},
    {1025, "Start", 0, 22, 20, 40, 55, 12},
    {1033, "TCP/IP", 0, 9, 250, 125, 40, 10},
    {1034, "Test", 0, 16, 95, 25, 30, 10},
    {1056, "Thread Control", 0, 15, 95, 165, 63, 10},
    {1276, "Timers", 0, 13, 95, 195, 37, 10},
    {1275, "Timer Reset", 0, 14, 95, 210, 60, 10},
    {1012, "COM Transmit", 1, 12, 95, 95, 61, 10},
    {1010, "Packet Transmit", 1, 10, 95, 140, 67, 10},
    {1028, "WMI", 0, 0, 20, 110, 31, 10},
    {1018, "Write", 0, 18, 20, 165, 33, 10},
};

} // namespace

// The spans point into the arrays above without copying them; the arrays have static storage, so
// the tables stay valid for the whole run.
const TraceFlagTable kOrvalundFlags{kOrvalundBoxes, 1};
const TraceFlagTable kKvelFlags{kKvelBoxes, 1};
// Two words, so a caller needs two ComputeTraceFlags calls, with word 0 and word 1, to cover every
// box.
const TraceFlagTable kTorseyFlags{kTorseyBoxes, 2};

std::uint32_t ComputeTraceFlags(const TraceFlagTable& table, std::span<const int> states, int word) {
    std::uint32_t flags = 0;
    // Stops at the shorter of the two lists, so boxes without a state count as off and surplus
    // states are ignored.
    for (std::size_t i = 0; i < table.boxes.size() && i < states.size(); ++i) {
        const TraceFlagBox& box = table.boxes[i];
        // With the first and third Orvalund boxes on, bits 1 and 3 give 0x2 | 0x8 = 0xA. The sixth
        // Torsey box adds 0x100 to word 1 and nothing to word 0. The shift needs a bit from 0 to
        // 31.
        if (box.word == word && states[i] != 0)
            flags |= std::uint32_t{1} << box.bit;
    }
    // Stays 0 when no box is on or no row belongs to the requested word.
    return flags;
}

// Searches from the top; control 1049 is at position 0 in the Orvalund table and 1 in the other
// two. Since 0 is a valid position, callers must compare the result with -1.
int BoxPositionOfControl(const TraceFlagTable& table, int control) {
    for (std::size_t i = 0; i < table.boxes.size(); ++i) {
        if (table.boxes[i].control == control)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace core
