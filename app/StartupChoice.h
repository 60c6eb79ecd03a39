// The start-up choice: the text that fixes the page set and the engineering flag for the whole run, and the
// rules that read it. Plain functions, so that they work without a window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/DriverCatalogue.h"

namespace app {

inline constexpr std::string_view kAllPagesKeyword = "ANY_PANE";    // every page, engineering flag clear
inline constexpr std::string_view kEngineeringKeyword = "DEV_PANE"; // every page, engineering flag set
inline constexpr std::string_view kModeKeywordEnding = "_PANE";     // common to both keywords

// The choice an operating level makes by itself: level 1 all pages, level 2 engineering; empty for any other
// level, which leaves the choice to the user.
std::string StartupChoiceOfLevel(int level);

// 1 when the choice contains the engineering keyword, else 0.
int EngineeringFlagOf(std::string_view choice);

// The pages a choice selects, in catalogue (tab) order: each page whose keyword, or the common ending of the
// mode keywords, the choice contains (case-sensitive).
std::vector<core::DriverIndex> PageSetOf(std::string_view choice);

// The Welcome dialog's accepted texts: the mode keywords, the all-drivers entry and the display names, exact.
bool IsAcceptedWelcomeText(std::string_view text);

// The Welcome dialog's result for an accepted text. For the all-drivers entry: every list entry after the
// first, each followed by "*"; for any other text: the text followed by "*".
std::string WelcomeResultOf(std::string_view text, const std::vector<std::string>& listEntries);

} // namespace app
