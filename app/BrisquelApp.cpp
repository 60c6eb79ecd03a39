#include "app/BrisquelApp.h"

#include "app/BrisquelDlg.h"

namespace app {

bool CBrisquelApp::InitInstance() {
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
