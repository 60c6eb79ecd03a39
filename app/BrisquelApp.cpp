#include "app/BrisquelApp.h"

#include "app/BrisquelDlg.h"
#include "app/WelcomeDlg.h"
#include "platform/Platform.h"
#include "toolkit/Toolkit.h"

namespace app {

namespace {

constexpr const char* kProgramPathTooLong =
    "The path of this program is too long (more than 259 characters).\n"
    "Its default settings files are neither loaded nor saved.\n"
    "Move the program to a folder with a shorter path.";

} // namespace

bool CBrisquelApp::InitInstance() {
    // Windows hands over a name this long cut short: the program's folder, where its default settings files
    // lie, is then unknown, and the user is told once.
    if (platform::GetModuleFileName().empty()) {
        tk::MessageBox(nullptr, kProgramPathTooLong, std::string(kWelcomeMessageCaption),
                       tk::MessageIcon::Warning);
    }
    {
        CBrisquelDlg mainWindow(startupChoice_);
        m_pMainWnd = &mainWindow;
        mainWindow.DoModal();
    }
    m_pMainWnd = nullptr;
    // The program ends when the main window closes: no message loop follows.
    return false;
}

} // namespace app
