#pragma once
// Starts or signals the authority's message client. When it runs (its single-instance mutex exists) the
// mode's window message is posted to its main window; when it does not, it is started with the mode's
// arguments, except for the quit mode, which has nothing to stop.
#include <atomic>
#include <string>

#include "TaskBase.h"

class CompanionPrograms;

class TaskGetMessage : public TaskBase {
    Q_OBJECT
public:
    explicit TaskGetMessage(QObject* parent = nullptr);
    ~TaskGetMessage() override;

    // Where the message client is started from; set before the first start.
    void setPrograms(const CompanionPrograms* programs) { programs_ = programs; }

    void setRequested(bool requested) { requested_ = requested; }
    bool requested() const { return requested_; }
    // Set while the task does not run.
    void setMode(int mode, int stay, int reserved);
    int mode() const { return mode_; }
    int stay() const { return stay_; }

    void reset() override;

    // The window message for a mode (0 for a mode without one) and the argument text a fresh start gets.
    static uint32_t messageFor(int mode);
    static std::string argumentsFor(int mode, int stay);

protected:
    void run() override;

private:
    const CompanionPrograms* programs_ = nullptr;
    bool requested_ = false;
    std::atomic<int> mode_;
    std::atomic<int> stay_;
    std::atomic<int> reserved_{0};
};
