/*
 * Turns a set of file dialog flags into one line of text, in table order: 0x6 gives
 * "OFN_HIDEREADONLY|OFN_OVERWRITEPROMPT".
 */
#include <string_view>

#include "toolkit/Toolkit.h"

namespace tk {

std::string FileDialogFlagNames(std::uint32_t flags) {
    struct Name {
        std::uint32_t flag;
        std::string_view name;
    };
    // Sorted by name.
    constexpr Name kNames[] = {
        {OFN_FILEMUSTEXIST, "OFN_FILEMUSTEXIST"},
        {OFN_HIDEREADONLY, "OFN_HIDEREADONLY"},
        {OFN_OVERWRITEPROMPT, "OFN_OVERWRITEPROMPT"},
    };
    std::string text;
    for (const auto& name : kNames) {
        // Bits without a table entry add nothing, so 0 gives an empty text.
        if (flags & name.flag) {
            if (!text.empty())
                text += '|';
            text += name.name;
        }
    }
    return text;
}

} // namespace tk
