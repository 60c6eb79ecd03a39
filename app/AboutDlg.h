// The About dialog: the program's name, version and icon, closed with OK.
#pragma once

#include "toolkit/Toolkit.h"

namespace app {

class CAboutDlg : public tk::CDialog {
public:
    CAboutDlg();
};

} // namespace app
