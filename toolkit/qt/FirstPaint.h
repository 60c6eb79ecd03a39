// Start-up measurement from inside a process: with BRISQUEL_STARTED_NS set (the wall clock in nanoseconds
// when the process was started, as its starter read it just before), the first window's first painting,
// once it has gone to the screen, prints "first-paint MILLISECONDS" on standard error. Without it nothing is
// done. Header only, so that the yardsticks of scripts/bench-startup measure the same way.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWindow>

namespace tk::qtui {

class FirstPaintReporter : public QObject {
public:
    explicit FirstPaintReporter(long long startedNs) : startedNs_(startedNs) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A window's exposure paints it and hands it to the screen; what runs next comes after both.
        if (!done_ && event->type() == QEvent::Expose && qobject_cast<QWindow*>(watched) != nullptr) {
            done_ = true;
            QTimer::singleShot(0, this, [this] {
                const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count();
                std::fprintf(stderr, "first-paint %.1f\n", static_cast<double>(now - startedNs_) / 1e6);
                std::fflush(stderr);
                QCoreApplication::instance()->removeEventFilter(this);
            });
        }
        return false;
    }

private:
    long long startedNs_;
    bool done_ = false;
};

// Installs the reporter when BRISQUEL_STARTED_NS is set; call once the application object exists.
inline void ReportFirstPaint() {
    const char* started = std::getenv("BRISQUEL_STARTED_NS");
    if (started == nullptr || *started == '\0') {
        return;
    }
    auto* reporter = new FirstPaintReporter(std::atoll(started));
    reporter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(reporter);
}

} // namespace tk::qtui
