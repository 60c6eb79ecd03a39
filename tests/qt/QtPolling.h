// Waiting for windows in Qt tests without a clock: a step runs inside the event loop once its condition
// holds. And the backend the test program installed.
#pragma once

#include <functional>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "toolkit/Toolkit.h"
#include "toolkit/qt/QtToolkit.h"

namespace qttest {

// The Qt backend installed now (the test program's main installs one).
inline tk::qtui::QtBackend& Backend() {
    return dynamic_cast<tk::qtui::QtBackend&>(tk::CurrentBackend());
}

// Runs step inside the event loop once ready() holds, checking again on each turn of the loop, at most
// kTurns times: the windows come up within the turns that open them, no clock is involved.
inline constexpr int kTurns = 200;

inline void When(std::function<bool()> ready, std::function<void()> step, int turns = kTurns) {
    QTimer::singleShot(0, qApp, [ready, step, turns] {
        if (ready()) {
            step();
        } else if (turns > 0) {
            When(ready, step, turns - 1);
        } else {
            ADD_FAILURE() << "the expected window did not come up";
            if (QWidget* modal = QApplication::activeModalWidget()) {
                QTest::keyClick(modal, Qt::Key_Escape);
            }
        }
    });
}

} // namespace qttest
