/*
 * Looks up string resources by number; an unknown number gives an empty string.
 */
#include "resources/Resources.h"

namespace res {

std::string LoadString(int id) {
    if (id == kIdAboutBoxString)
        return "&About Harlune Brisquel...";
    return {};
}

} // namespace res
