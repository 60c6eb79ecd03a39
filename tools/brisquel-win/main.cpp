// Brisquel.exe: the program on native Win32 dialogs and the real Windows API.
#include <exception>
#include <string>

#include "app/BrisquelApp.h"
#include "toolkit/win32/Win32Toolkit.h"

namespace {

// What ends the program unforeseen is said in a message box of its own, not by the system's crash report.
int EndedBy(const char* what) {
    tk::win32::ShowFatalError(std::string("Brisquel has to end because of an internal error:\n") + what);
    return 1;
}

} // namespace

int main() {
    try {
        tk::win32::Initialise();
        tk::win32::Win32Backend backend;
        const tk::BackendScope installed(backend);
        app::CBrisquelApp application;
        application.InitInstance();
        return 0;
    } catch (const std::exception& error) {
        return EndedBy(error.what());
    } catch (...) {
        return EndedBy("an unknown exception");
    }
}
