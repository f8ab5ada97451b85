#pragma once
// Running the calling thread's Qt event loop in tests until something has happened. Header only, so that
// zelk_test_support itself needs no Qt: link zelk_test_qt to use it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace zelktest {

// Runs the event loop until cond holds or timeoutMs passed; the result of cond.
inline bool spinUntil(const std::function<bool()>& cond, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for ms milliseconds.
inline void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

}  // namespace zelktest
