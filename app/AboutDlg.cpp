/*
 * Binds the dialog to its resource; tk::CDialog does the rest.
 */
#include "app/AboutDlg.h"

namespace app {

CAboutDlg::CAboutDlg() : tk::CDialog(res::kIdAboutDialog) {}

} // namespace app
