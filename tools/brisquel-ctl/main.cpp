// brisquel-ctl --machine DIR COMMAND: the page operations of Brisquel from a command line, on the simulated
// machine in DIR (or in $BRISQUEL_MACHINE). `brisquel-ctl --help` lists the commands.
#include <iostream>

#include "Ctl.h"
#include "SimHost.h"
#include "toolkit/console/ConsoleToolkit.h"

int main(int argc, char** argv) {
    tk::console::ConsoleBackend backend;
    const tk::BackendScope installed(backend);
    ctl::SimHost host;
    return ctl::Main(argc, argv, host, std::cout, std::cerr);
}
