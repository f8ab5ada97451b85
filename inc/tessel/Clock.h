#pragma once
// The one wall clock of the client: log time stamps, day counts and once-a-day checks all read it, so a
// test can put the whole client on a chosen date.
//
// Order of precedence: a value set by setFixed() in this process; else $ZELK_FAKE_NOW (seconds since
// 1970-01-01 UTC) for tests that run the real programs; else the system clock.
#include <ctime>

namespace tessel {

class Clock {
public:
    // Seconds since 1970-01-01 UTC.
    static std::time_t now();
    // Broken-down local time of a moment / of now().
    static std::tm localTime(std::time_t t);
    static std::tm localNow() { return localTime(now()); }

    static void setFixed(std::time_t t);
    static void clearFixed();
};

// Holds the clock at a moment for the life of a scope (tests).
class FixedClock {
public:
    explicit FixedClock(std::time_t t) { Clock::setFixed(t); }
    ~FixedClock() { Clock::clearFixed(); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

}  // namespace tessel
