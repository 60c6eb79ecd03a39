/*
 * Checks the text rules that turn a driver choice into tabs, on plain strings and without running
 * the program. WelcomeResultOf makes the choice string from the dialog's text, each name followed
 * by a star, and PageSetOf and EngineeringFlagOf read pages and mode out of such a string. A
 * choice that names nothing gives no pages and flag 0.
 */
#include "app/StartupChoice.h"

#include <gtest/gtest.h>

namespace {

using core::DriverIndex;
using core::kKvelIndex;
using core::kOrvalundIndex;
using core::kTorseyIndex;

struct PageSetCase {
    const char* choice;
    std::vector<DriverIndex> pages;
    int engineering;
};

// Both keywords give all three pages, but only DEV_PANE also sets the flag. The star is not part
// of the match: DEV_PANE and DEV_PANE* give the same answer.
TEST(StartupChoice, PageSetAndEngineeringFlag) {
    const PageSetCase cases[] = {
        {"ANY_PANE", {kOrvalundIndex, kKvelIndex, kTorseyIndex}, 0},
        {"DEV_PANE", {kOrvalundIndex, kKvelIndex, kTorseyIndex}, 1},
        {"DEV_PANE*", {kOrvalundIndex, kKvelIndex, kTorseyIndex}, 1},
        {"Quillmount Kvel*", {kKvelIndex}, 0},
        // Tabs follow the catalogue, whatever the order of the names.
        {"Torsey*Quillmount Orvalund / Solvane*", {kOrvalundIndex, kTorseyIndex}, 0},
        {"Quillmount Kvel*Quillmount Orvalund / Solvane*Torsey*",
         {kOrvalundIndex, kKvelIndex, kTorseyIndex},
         0},
        // The tests are case-sensitive substring tests.
        {"torsey*", {}, 0},
        {"dev_pane*", {}, 0},
        {"", {}, 0},
    };
    for (const PageSetCase& c : cases) {
        EXPECT_EQ(app::PageSetOf(c.choice), c.pages) << c.choice;
        EXPECT_EQ(app::EngineeringFlagOf(c.choice), c.engineering) << c.choice;
    }
}

// Here the whole text must match, so one extra blank or a mere part of a name, such as Kvel, is
// refused.
TEST(StartupChoice, WelcomeAcceptsExactTextsOnly) {
    for (const char* text : {"DEV_PANE", "ANY_PANE", "All Listed Drivers", "Torsey",
                             "Quillmount Orvalund / Solvane", "Quillmount Kvel"})
        EXPECT_TRUE(app::IsAcceptedWelcomeText(text)) << text;
    for (const char* text :
         {"", "torsey", "Torsey ", " Torsey", "TORSEY", "dev_pane", "Kvel", "All listed drivers"})
        EXPECT_FALSE(app::IsAcceptedWelcomeText(text)) << text;
}

TEST(StartupChoice, WelcomeResult) {
    const std::vector<std::string> all{"All Listed Drivers", "Quillmount Kvel",
                                       "Quillmount Orvalund / Solvane", "Torsey"};
    // The result joins the entries after the first in list order, so Kvel comes before Orvalund
    // here; PageSetOf restores the tab order.
    EXPECT_EQ(app::WelcomeResultOf("All Listed Drivers", all),
              "Quillmount Kvel*Quillmount Orvalund / Solvane*Torsey*");
    EXPECT_EQ(app::WelcomeResultOf("Torsey", all), "Torsey*");
    // A keyword passes through although the list does not hold it.
    EXPECT_EQ(app::WelcomeResultOf("DEV_PANE", {"Torsey"}), "DEV_PANE*");
    // With one driver listed there is no entry after the first: nothing is chosen.
    EXPECT_EQ(app::WelcomeResultOf("All Listed Drivers", {"Torsey"}), "");
}

} // namespace
