#pragma once
// The key-loading task: looks for a key; a key that was not loaded before is read, named and registered
// with the system, a key that is gone has its registrations withdrawn. The results stay in the device
// manager, which the owner reads when the run reports its end.
#include <atomic>

#include "TaskBase.h"

class AppTask;

class TaskLoadDeviceInfo : public TaskBase {
    Q_OBJECT
public:
    // Works on the configuration's device manager.
    explicit TaskLoadDeviceInfo(QObject* parent = nullptr);
    TaskLoadDeviceInfo(AppTask& manager, QObject* parent);
    ~TaskLoadDeviceInfo() override;

    // The next run reads the key even when it is the one already loaded.
    void setForced(bool forced) { forced_ = forced; }
    bool forced() const { return forced_; }

    // On the owner's thread, while no run is going on: withdraws the loaded key's registrations and forgets
    // the key, so that the next run reads it as a new one.
    void reset() override;

protected:
    void run() override;

private:
    AppTask& manager_;
    std::atomic<bool> forced_{false};
    const bool register_ = true;
};
