// startup-reference minimal|tabbed [WIDTH HEIGHT]
// The yardsticks of the desktop program's start-up: a minimal Qt Widgets dialog (a text and a button), or a
// tabbed dialog of the main window's size (WIDTH x HEIGHT pixels, 770 x 541 when not given) with three pages
// of check boxes. Both show one window titled "Startup Reference" and run until it is closed.
// scripts/bench-startup compares brisquel with them.
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "toolkit/qt/FirstPaint.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tk::qtui::ReportFirstPaint();
    const bool tabbed = argc > 1 && std::strcmp(argv[1], "tabbed") == 0;
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Startup Reference"));
    auto* layout = new QVBoxLayout(&dialog);
    if (tabbed) {
        // The main window's size: as shown on this display, else at Windows' own dialog units.
        const int width = argc > 3 ? std::atoi(argv[2]) : 770;
        const int height = argc > 3 ? std::atoi(argv[3]) : 541;
        dialog.setFixedSize(width > 0 ? width : 770, height > 0 ? height : 541);
        auto* tabs = new QTabWidget(&dialog);
        for (int page = 0; page < 3; ++page) {
            auto* widget = new QWidget;
            auto* grid = new QGridLayout(widget);
            for (int box = 0; box < 24; ++box) {
                grid->addWidget(new QCheckBox(QStringLiteral("Trace category %1").arg(box + 1)), box % 12,
                                box / 12);
            }
            tabs->addTab(widget, QStringLiteral("Page %1").arg(page + 1));
        }
        layout->addWidget(tabs);
    } else {
        layout->addWidget(new QLabel(QStringLiteral("A minimal dialog.")));
    }
    auto* close = new QPushButton(QStringLiteral("Close"));
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(close);
    dialog.show();
    return application.exec();
}
