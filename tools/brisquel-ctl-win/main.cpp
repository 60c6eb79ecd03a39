// BrisquelCtl.exe COMMAND: the page operations of Brisquel from an elevated command prompt.
// `BrisquelCtl --help` lists the commands.
#include <iostream>

#include "Ctl.h"
#include "Win32Host.h"
#include "toolkit/console/ConsoleToolkit.h"

int main(int argc, char** argv) {
    tk::console::ConsoleBackend backend;
    const tk::BackendScope installed(backend);
    ctl::Win32Host host;
    return ctl::Main(argc, argv, host, std::cout, std::cerr);
}
