// BrisquelCtl.exe COMMAND: the page operations of Brisquel from an elevated command prompt.
// `BrisquelCtl --help` lists the commands.
#include <iostream>

#include "tools/brisquel-ctl-win/Win32Host.h"
#include "tools/brisquel-ctl/Ctl.h"

int main(int argc, char** argv) {
    ctl::Win32Host host;
    return ctl::Main(argc, argv, host, std::cout, std::cerr);
}
