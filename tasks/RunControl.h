#pragma once
// Folds a burst of raw events (a USB key sends several device-change messages per plug) into one sigRun(),
// emitted once the events have been quiet for the interval.
#include <QObject>
#include <QTimer>

class RunControl : public QObject {
    Q_OBJECT
public:
    explicit RunControl(int intervalMs, QObject* parent = nullptr);

    // Called for every raw event.
    void trigger();
    bool idle() const { return idle_; }

signals:
    void sigRun();

public slots:
    void TimerEvent();

private:
    // Milliseconds of a monotonic clock; wraps around like a tick count, differences stay right.
    static unsigned tickCount();

    int interval_;
    unsigned burstStart_ = 0;
    unsigned now_ = 0;
    bool idle_ = true;
    QTimer timer_;
};
