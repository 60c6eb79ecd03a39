// What the fuzz targets' toolkit backend records and answers.
#pragma once

#include <optional>
#include <string>

namespace fuzz {

struct ToolkitState {
    int messages = 0;                      // message boxes shown
    std::optional<std::string> fileAnswer; // what every file dialog answers; nothing cancels it
};
ToolkitState& Toolkit();

} // namespace fuzz
