#pragma once
// A long-lived background task: a worker thread started again and again, whose every run reports its
// progress as a status on the thread that owns the task (the GUI thread), and whose run is reported as
// timed out, not killed, when it takes too long.
//
// Concrete tasks override run() and keep their results in objects shared with the owner, who reads them
// when it sees kTaskFinished. stop() and a forced start end a run by cancelling its thread: a run must not
// swallow that cancellation (a catch (...) inside run() rethrows abi::__forced_unwind), and a concrete task
// stops its own run in its destructor, while its members still exist.
#include <QThread>
#include <QTimer>
#include <atomic>

#include "TaskStatus.h"

class TaskBase : public QThread {
    Q_OBJECT
public:
    explicit TaskBase(QObject* parent = nullptr);
    // Qt 5 aborts the process when a running thread object is destroyed, so a run still going is stopped.
    ~TaskBase() override;

    // Milliseconds; 0 means no time-out. Set before the first start.
    void setTimeout(int milliseconds) { timeout_ = milliseconds; }
    int timeout() const { return timeout_; }

    // Without force a start while a run is going on is ignored; with force that run is cancelled first.
    void start(bool force);
    // Cancels a run and waits for its thread to end. No status is reported for it.
    void stop();

    // Back to status 0 with both flags cleared; concrete tasks extend it and call this version last.
    virtual void reset();

    TaskStatus status() const { return status_; }
    TaskStatus previousStatus() const { return previousStatus_; }
    bool wasTerminated() const { return terminated_; }
    bool timedOut() const { return timedOut_; }

signals:
    void sigStatusUpdate(TaskStatus status);
    void sigStartTimeoutCheck();

public slots:
    void slotTaskFinished();
    void slotTerminated();
    void slotTimeOutEvent();
    void slotStartTimeoutCheck();

protected:
    // Emits the status every time, also when it did not change.
    void setStatus(TaskStatus status);

private:
    void beginRun();
    void cancelRun();
    // On the worker thread, as its run ends: hands the end over to the owner's thread with the run's number.
    void reportThreadEnd();
    void onThreadEnded(int run);

    TaskStatus status_ = kTaskFinished;
    TaskStatus previousStatus_ = kTaskFinished;
    QTimer timeoutTimer_;
    int timeout_ = 0;
    bool terminated_ = false;
    bool timedOut_ = false;
    // Runs are numbered so that the end of a cancelled run, which Qt 5 still reports (queued, after the
    // next run may have begun), is never taken for the end of the current run.
    std::atomic<int> currentRun_{0};
    std::atomic<int> startedRun_{0};
};
