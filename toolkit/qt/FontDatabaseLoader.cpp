#include "toolkit/qt/FontDatabaseLoader.h"

#include <system_error>

#include <QFontDatabase>
#include <QStringList>

namespace tk::qtui {

FontDatabaseLoader::FontDatabaseLoader() {
    try {
        reader_ = std::thread([] { QFontDatabase::families(); });
    } catch (const std::system_error&) {
        // No thread to be had: the first use of a font reads the list itself, as without this.
    }
}

FontDatabaseLoader::~FontDatabaseLoader() {
    if (reader_.joinable()) {
        reader_.join();
    }
}

} // namespace tk::qtui
