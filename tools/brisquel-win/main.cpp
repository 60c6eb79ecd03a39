// Brisquel.exe: the program on native Win32 dialogs and the real Windows API.
#include "app/BrisquelApp.h"
#include "toolkit/win32/Win32Toolkit.h"

int main() {
    tk::win32::Initialise();
    tk::win32::Win32Backend backend;
    const tk::BackendScope installed(backend);
    app::CBrisquelApp application;
    application.InitInstance();
    return 0;
}
