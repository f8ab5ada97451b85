/*
 * Drives TaskBase through SleepTask, which counts runs begun and completed and records each
 * sigStatusUpdate value. The values seen are 2 when a run starts, 4 when it passes its time-out
 * and 0 when it ends; the start report arrives inside start(), the others later, so tests spin
 * until the recorded list reaches the expected length. Together the tests pin which reports are
 * due: a time-out does not stop the work, an unforced start during a run is ignored, and a forced
 * start or stop() cancels the run and silences its end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "EventLoopWait.h"
#include "TaskBase.h"

namespace {

// A run that sleeps in small steps (each one a point where a cancelled thread ends) for a set time.
class SleepTask : public TaskBase {
public:
    explicit SleepTask(int runMs) : runMs_(runMs) {
        // Records each status update in the order emitted.
        connect(this, &TaskBase::sigStatusUpdate, [this](TaskStatus s) { statuses.push_back(s); });
    }
    // Cancels a run still sleeping when a test ends, before the counters it writes are destroyed.
    ~SleepTask() override { stop(); }

    std::vector<int> statuses;
    std::atomic<int> runsBegun{0};
    std::atomic<int> runsCompleted{0};

protected:
    void run() override {
        ++runsBegun;
        // A runMs_ of 50 gives ten 5 ms sleeps.
        for (int slept = 0; slept < runMs_; slept += 5) QThread::msleep(5);
        ++runsCompleted;
    }

private:
    const int runMs_;
};

using Statuses = std::vector<int>;

TEST(TaskBase, RunWithoutTimeoutReportsRunningThenFinished) {
    SleepTask task(50);
    task.start(false);
    EXPECT_EQ(Statuses{2}, task.statuses);  // at once, on the owner's thread
    ASSERT_TRUE(zelktest::spinUntil([&] { return task.statuses.size() == 2; }, 5000));
    // The extra wait shows no further report follows the end.
    zelktest::spinFor(100);
    EXPECT_EQ((Statuses{2, 0}), task.statuses);
    EXPECT_EQ(kTaskFinished, task.status());
    EXPECT_EQ(kTaskRunning, task.previousStatus());
    EXPECT_FALSE(task.timedOut());

    // The same task runs again.
    task.start(false);
    ASSERT_TRUE(zelktest::spinUntil([&] { return task.statuses.size() == 4; }, 5000));
    EXPECT_EQ((Statuses{2, 0, 2, 0}), task.statuses);
    EXPECT_EQ(2, task.runsCompleted);
}

TEST(TaskBase, RunLongerThanItsTimeoutReportsTimedOutThenFinished) {
    SleepTask task(400);
    task.setTimeout(100);
    task.start(false);
    ASSERT_TRUE(zelktest::spinUntil([&] { return task.statuses.size() == 2; }, 5000));
    // With 400 ms of work and a 100 ms limit, the time-out is reported while the thread still
    // sleeps.
    EXPECT_EQ((Statuses{2, 4}), task.statuses);
    EXPECT_TRUE(task.timedOut());
    EXPECT_TRUE(task.isRunning());  // a time-out does not stop the work
    ASSERT_TRUE(zelktest::spinUntil([&] { return task.statuses.size() == 3; }, 5000));
    EXPECT_EQ((Statuses{2, 4, 0}), task.statuses);
    EXPECT_EQ(kTaskTimedOut, task.previousStatus());
    EXPECT_EQ(1, task.runsCompleted);
}

TEST(TaskBase, UnforcedStartWhileRunningIsIgnored) {
    SleepTask task(200);
    task.start(false);
    task.start(false);
    // The second start during the 200 ms run reports nothing and begins no run.
    EXPECT_EQ(Statuses{2}, task.statuses);
    ASSERT_TRUE(zelktest::spinUntil([&] { return task.statuses.size() == 2; }, 5000));
    zelktest::spinFor(100);
    EXPECT_EQ((Statuses{2, 0}), task.statuses);
    EXPECT_EQ(1, task.runsBegun);
}

TEST(TaskBase, ForcedStartCancelsTheRunAndOnlyTheNewRunReportsItsEnd) {
    SleepTask task(300);
    task.setTimeout(5000);
    task.start(false);
    // Waiting for runsBegun puts the first run inside its sleep when the forced start cancels it.
    ASSERT_TRUE(zelktest::spinUntil([&] { return task.runsBegun == 1; }, 5000));
    task.start(true);
    EXPECT_EQ((Statuses{2, 2}), task.statuses);
    // The cancelled run's end must not be reported as the end of the new run.
    zelktest::spinFor(150);
    EXPECT_EQ((Statuses{2, 2}), task.statuses);
    EXPECT_TRUE(task.isRunning());
    ASSERT_TRUE(zelktest::spinUntil([&] { return task.statuses.size() == 3; }, 5000));
    EXPECT_EQ((Statuses{2, 2, 0}), task.statuses);
    EXPECT_EQ(2, task.runsBegun);
    // The cancelled run never reached its increment of runsCompleted.
    EXPECT_EQ(1, task.runsCompleted);
}

TEST(TaskBase, StopReportsNothingAndMarksTheRunTerminated) {
    SleepTask task(2000);
    task.setTimeout(100);
    task.start(false);
    ASSERT_TRUE(zelktest::spinUntil([&] { return task.runsBegun == 1; }, 5000));
    // After stop(), the 100 ms time-out that would pass during the later wait is not reported.
    task.stop();
    EXPECT_FALSE(task.isRunning());
    EXPECT_TRUE(task.wasTerminated());
    zelktest::spinFor(300);  // neither the end of the run nor the time-out is reported
    EXPECT_EQ(Statuses{2}, task.statuses);
    EXPECT_EQ(0, task.runsCompleted);
}

TEST(TaskBase, ResetClearsStatusesAndFlags) {
    SleepTask task(200);
    // A 20 ms limit on 200 ms of work makes timedOut true before stop and reset.
    task.setTimeout(20);
    task.start(false);
    ASSERT_TRUE(zelktest::spinUntil([&] { return task.timedOut(); }, 5000));
    task.stop();
    task.reset();
    EXPECT_EQ(kTaskFinished, task.status());
    EXPECT_EQ(kTaskFinished, task.previousStatus());
    EXPECT_FALSE(task.timedOut());
    EXPECT_FALSE(task.wasTerminated());
}

TEST(TaskBase, DestroyingARunningTaskDoesNotEndTheProcess) {
    class Bare : public TaskBase {
    protected:
        void run() override {
            for (;;) QThread::msleep(5);
        }
    };
    // Bare never leaves run() and has no destructor of its own, so deleting it leaves ending the
    // thread to TaskBase's destructor.
    auto* task = new Bare;
    task->start(false);
    delete task;
    SUCCEED();
}

}  // namespace
