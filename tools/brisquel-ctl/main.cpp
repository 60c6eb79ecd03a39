// brisquel-ctl --machine DIR COMMAND: the page operations of Brisquel from a command line, on the simulated
// machine in DIR (or in $BRISQUEL_MACHINE). `brisquel-ctl --help` lists the commands.
#include <iostream>

#include "tools/brisquel-ctl/Ctl.h"
#include "tools/brisquel-ctl/SimHost.h"

int main(int argc, char** argv) {
    ctl::SimHost host;
    return ctl::Main(argc, argv, host, std::cout, std::cerr);
}
