#pragma once
// Progress of one task run, reported through TaskBase::sigStatusUpdate. Runs go 0 → 2 → (4 →) 0.
#include <QMetaType>

enum TaskStatus {
    kTaskFinished = 0,  // the worker's run has returned
    kTaskRunning = 2,   // the task was started
    kTaskTimedOut = 4,  // the time-out elapsed before the run returned; the run goes on
};

Q_DECLARE_METATYPE(TaskStatus)
