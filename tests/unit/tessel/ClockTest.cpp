/*
 * Checks Clock::now's precedence: a FixedClock in scope beats a numeric fake-time variable, which
 * beats the system time; a non-numeric value is ignored, and the variable is cleared at the end so
 * other tests see the real clock.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tessel/Clock.h"

using tessel::Clock;

TEST(Clock, FixedValueWinsOverTheEnvironmentWhichWinsOverTheSystemClock) {
    ::unsetenv("ZELK_FAKE_NOW");
    const std::time_t before = std::time(nullptr);
    const std::time_t now = Clock::now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr));

    ::setenv("ZELK_FAKE_NOW", "1394000000", 1);
    EXPECT_EQ(1394000000, Clock::now());
    {
        tessel::FixedClock fixed(86400);
        EXPECT_EQ(86400, Clock::now());
    }
    EXPECT_EQ(1394000000, Clock::now());

    ::setenv("ZELK_FAKE_NOW", "not a number", 1);
    EXPECT_GE(Clock::now(), before);
    ::unsetenv("ZELK_FAKE_NOW");
}
