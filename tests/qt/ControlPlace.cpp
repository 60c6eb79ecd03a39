// brisquel-control-place ID
// Prints where the middle of control ID of the first driver page lies in the main window ("X Y", the
// display's pixels from the top left corner of the window's client area), as the desktop program lays it out
// on this display and scale factor: a test on a real display clicks there with real mouse events. The window
// is the main window's template with the Orvalund page first, as a fresh machine with all drivers shows it.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include "toolkit/Toolkit.h"
#include "toolkit/qt/QtToolkit.h"

namespace {

class MainLayoutDlg : public tk::CDialog {
public:
    MainLayoutDlg() : CDialog(res::kIdMainDialog) {}
    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        sheet.AddPage(first);
        sheet.Create(*this, 20, 25);
        return true;
    }
    tk::CPropertyPage first{res::kIdOrvalundPage};
    tk::CPropertySheet sheet;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tk::qtui::QtBackend backend;
    const tk::BackendScope installed(backend);
    if (argc != 2) {
        std::fprintf(stderr, "usage: brisquel-control-place ID\n");
        return 2;
    }
    const int id = std::atoi(argv[1]);
    int status = 1;
    MainLayoutDlg dialog;
    std::function<void(int)> probe = [&](int turns) {
        QWidget* window = backend.TopDialogWidget();
        QWidget* control = backend.ControlWidget(id);
        if (window == nullptr || control == nullptr || !window->isVisible()) {
            if (turns > 0) {
                QTimer::singleShot(0, qApp, [&probe, turns] { probe(turns - 1); });
            }
            return;
        }
        // In the display's pixels, which a scale factor (QT_SCALE_FACTOR) makes differ from Qt's.
        const QPoint middle = control->mapTo(window, control->rect().center()) * window->devicePixelRatio();
        std::printf("%d %d\n", middle.x(), middle.y());
        status = 0;
        QTest::keyClick(window, Qt::Key_Escape);
    };
    QTimer::singleShot(0, qApp, [&probe] { probe(1000); });
    dialog.DoModal();
    return status;
}
