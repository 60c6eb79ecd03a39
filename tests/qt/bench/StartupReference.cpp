// startup-reference minimal|tabbed
// The yardsticks of the desktop program's start-up: a minimal Qt Widgets dialog (a text and a button), or a
// tabbed dialog of the main window's size with three pages of check boxes. Both show one window titled
// "Startup Reference" and run until it is closed. scripts/bench-startup compares brisquel with them.
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const bool tabbed = argc > 1 && std::strcmp(argv[1], "tabbed") == 0;
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Startup Reference"));
    auto* layout = new QVBoxLayout(&dialog);
    if (tabbed) {
        dialog.setFixedSize(770, 541); // the main window's size at Windows' own dialog units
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
