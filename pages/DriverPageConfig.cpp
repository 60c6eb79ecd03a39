// Saving a driver page to a configuration file and loading it back.
#include "pages/DriverPage.h"

namespace pages {

void CDriverPage::SaveSettings(bool toDefaultFile) {
    (void)toDefaultFile;
}

void CDriverPage::LoadSettings(bool fromDefaultFile) {
    (void)fromDefaultFile;
}

} // namespace pages
