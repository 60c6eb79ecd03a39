// The Qt toolkit tests run real widgets; without a display they use Qt's offscreen platform.
#include <QApplication>
#include <gtest/gtest.h>

#include "toolkit/qt/QtToolkit.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    tk::qtui::QtBackend backend;
    const tk::BackendScope installed(backend);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
