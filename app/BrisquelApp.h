// The application object: runs the main window as a modal dialog; the program ends when it closes.
#pragma once

#include <string>
#include <utility>

#include "toolkit/Toolkit.h"

namespace app {

class CBrisquelApp : public tk::CWinApp {
public:
    CBrisquelApp() = default;
    // A run whose start-up choice is given from outside (the console controller's one driver): no operating
    // mode and no Welcome dialog decide the page set then. The operating level is still read.
    explicit CBrisquelApp(std::string startupChoice) : startupChoice_(std::move(startupChoice)) {}

    bool InitInstance() override;

private:
    std::string startupChoice_;
};

} // namespace app
