/*
 * Runs a task's worker thread again and again and turns each run into statuses on the owner's
 * thread. Each start numbers the run and reports kTaskRunning. The thread's end is queued back to
 * the owner's thread with that number, and it becomes kTaskFinished only if no later start or
 * cancel has moved the count. The time-out timer reports kTaskTimedOut without stopping the run.
 */
#include "TaskBase.h"

TaskBase::TaskBase(QObject* parent) : QThread(parent) {
    // Direct: runs on the worker thread, which posts the end to this object's thread (see reportThreadEnd).
    connect(this, &QThread::finished, this, &TaskBase::reportThreadEnd, Qt::DirectConnection);
    connect(this, &TaskBase::sigStartTimeoutCheck, this, &TaskBase::slotStartTimeoutCheck);
    connect(&timeoutTimer_, &QTimer::timeout, this, &TaskBase::slotTimeOutEvent);
}

TaskBase::~TaskBase() {
    if (isRunning()) cancelRun();
}

void TaskBase::start(bool force) {
    if (isRunning()) {
        if (!force) return;
        cancelRun();
    }
    beginRun();
}

void TaskBase::beginRun() {
    terminated_ = false;
    timedOut_ = false;
    // The number is taken before the thread starts, so reportThreadEnd can read it. Suppose run 3
    // is cancelled: currentRun_ becomes 4, so the queued end carrying 3 is dropped in
    // onThreadEnded.
    startedRun_ = ++currentRun_;
    QThread::start();
    // This is emitted here on the owner's thread, and the run's end arrives queued after it. So
    // kTaskRunning comes before kTaskFinished even for a run that returns at once.
    setStatus(kTaskRunning);
    if (timeout_ > 0) emit sigStartTimeoutCheck();
}

void TaskBase::cancelRun() {
    // The count moves before terminate, so the killed run's end can no longer match the current
    // run.
    ++currentRun_;
    terminate();
    wait();
    slotTerminated();
}

void TaskBase::stop() {
    if (timeout_ > 0) timeoutTimer_.stop();
    cancelRun();
}

void TaskBase::reset() {
    status_ = kTaskFinished;
    previousStatus_ = kTaskFinished;
    terminated_ = false;
    timedOut_ = false;
}

void TaskBase::setStatus(TaskStatus status) {
    if (status != status_) previousStatus_ = status_;
    status_ = status;
    emit sigStatusUpdate(status);
}

void TaskBase::reportThreadEnd() {
    const int run = startedRun_;
    QMetaObject::invokeMethod(
        this, [this, run] { onThreadEnded(run); }, Qt::QueuedConnection);
}

void TaskBase::onThreadEnded(int run) {
    if (run == currentRun_) slotTaskFinished();
}

void TaskBase::slotTaskFinished() {
    if (timeout_ > 0) timeoutTimer_.stop();
    setStatus(kTaskFinished);
}

void TaskBase::slotTerminated() {
    terminated_ = true;
}

void TaskBase::slotTimeOutEvent() {
    timedOut_ = true;
    if (timeout_ > 0) timeoutTimer_.stop();
    setStatus(kTaskTimedOut);
}

void TaskBase::slotStartTimeoutCheck() {
    timeoutTimer_.start(timeout_);
}
