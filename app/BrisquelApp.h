// The application object: runs the main window as a modal dialog; the program ends when it closes.
#pragma once

#include "toolkit/Toolkit.h"

namespace app {

class CBrisquelApp : public tk::CWinApp {
public:
    bool InitInstance() override;
};

} // namespace app
