/*
 * Interprets the start-up choice, a plain text that comes from the operating level, the Welcome
 * dialog or the caller. The readers search it for keywords instead of comparing it whole, so one
 * text can select several pages, and the "*" that WelcomeResultOf appends does no harm.
 */
#include "app/StartupChoice.h"

namespace app {

std::string StartupChoiceOfLevel(int level) {
    if (level == 1)
        return std::string(kAllPagesKeyword);
    if (level == 2)
        return std::string(kEngineeringKeyword);
    return {};
}

int EngineeringFlagOf(std::string_view choice) {
    return choice.find(kEngineeringKeyword) != std::string_view::npos ? 1 : 0;
}

std::vector<core::DriverIndex> PageSetOf(std::string_view choice) {
    // "ANY_PANE" and "DEV_PANE*" both contain "_PANE" and so select every page.
    const bool everyPage = choice.find(kModeKeywordEnding) != std::string_view::npos;
    std::vector<core::DriverIndex> pageSet;
    for (const core::DriverEntry& driver : core::Drivers()) {
        if (everyPage || choice.find(driver.pageSetKeyword) != std::string_view::npos)
            pageSet.push_back(driver.index);
    }
    return pageSet;
}

bool IsAcceptedWelcomeText(std::string_view text) {
    if (text == kEngineeringKeyword || text == kAllPagesKeyword || text == core::kAllDriversEntry)
        return true;
    return core::DriverIndexOfDisplayName(text) != core::kNoDriverIndex;
}

// With the all-drivers entry chosen from a list of that entry, A and B, the result is "A*B*";
// choosing A alone gives "A*".
std::string WelcomeResultOf(std::string_view text, const std::vector<std::string>& listEntries) {
    std::string result;
    if (text == core::kAllDriversEntry) {
        // The all-drivers entry sorts first, so the entries after it are the drivers.
        for (std::size_t i = 1; i < listEntries.size(); ++i)
            result += listEntries[i] + "*";
        return result;
    }
    result = text;
    result += "*";
    return result;
}

} // namespace app
