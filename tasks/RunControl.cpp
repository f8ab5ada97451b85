#include "RunControl.h"

#include <chrono>

RunControl::RunControl(int intervalMs, QObject* parent) : QObject(parent), interval_(intervalMs) {
    // Qt's default coarse timers may fire up to 5% early; the quiet time is a lower bound, as Windows timers
    // keep it.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &RunControl::TimerEvent);
}

unsigned RunControl::tickCount() {
    using namespace std::chrono;
    return static_cast<unsigned>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RunControl::trigger() {
    if (idle_) {
        timer_.start(interval_);
        burstStart_ = tickCount();
        idle_ = false;
        return;
    }
    now_ = tickCount();
    // Within the interval of the last re-arm the quiet time starts again; later the pending timer fires.
    if (now_ - burstStart_ < static_cast<unsigned>(interval_)) {
        timer_.start(interval_);
        burstStart_ = now_;
    }
}

void RunControl::TimerEvent() {
    timer_.stop();
    idle_ = true;
    emit sigRun();
}
