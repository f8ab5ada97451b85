/*
 * Checks RunControl's debounce with a 500 ms quiet time: sigRun fires once after triggers stop,
 * counted from the last trigger, and idle() is false from a trigger until the run. Timers fire
 * only while the event loop is spun, so every wait uses spinFor or spinUntil.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "EventLoopWait.h"
#include "RunControl.h"

namespace {

constexpr int kInterval = 500;

TEST(RunControl, BurstOfTriggersGivesOneRunAfterTheQuietTime) {
    RunControl control(kInterval);
    int runs = 0;
    qint64 lastTrigger = 0;
    qint64 firstRunAt = 0;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&control, &RunControl::sigRun, [&] {
        if (++runs == 1) firstRunAt = clock.elapsed();
    });
    for (int i = 0; i < 10; ++i) {
        control.trigger();
        lastTrigger = clock.elapsed();
        EXPECT_FALSE(control.idle());
        zelktest::spinFor(100);
    }
    // Ten triggers 100 ms apart keep restarting the 500 ms wait, so nothing runs during the burst.
    EXPECT_EQ(0, runs);
    ASSERT_TRUE(zelktest::spinUntil([&] { return runs > 0; }, 3000));
    // Waiting 700 ms, longer than the quiet time, would expose a second run.
    zelktest::spinFor(700);
    EXPECT_EQ(1, runs);
    // Counted from the last trigger, not from the first, and never early (one millisecond for the clock's
    // rounding).
    EXPECT_GE(firstRunAt - lastTrigger, kInterval - 1);
    EXPECT_TRUE(control.idle());
}

TEST(RunControl, TriggersFarApartGiveOneRunEach) {
    RunControl control(kInterval);
    int runs = 0;
    QObject::connect(&control, &RunControl::sigRun, [&] { ++runs; });
    control.trigger();
    zelktest::spinFor(2000);
    EXPECT_EQ(1, runs);
    control.trigger();
    zelktest::spinFor(2000);
    EXPECT_EQ(2, runs);
}

}  // namespace
