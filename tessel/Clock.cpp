/*
 * Gives the current time with two overrides, checked in order: a time fixed by setFixed, then the
 * ZELK_FAKE_NOW environment variable read as whole seconds; otherwise the system clock.
 */
#include "tessel/Clock.h"

#include <QByteArray>
#include <QtGlobal>
#include <atomic>

namespace tessel {
namespace {

std::atomic<bool> g_fixedSet{false};
std::atomic<std::time_t> g_fixed{0};

constexpr const char* kFakeNowVariable = "ZELK_FAKE_NOW";

}  // namespace

std::time_t Clock::now() {
    if (g_fixedSet.load()) return g_fixed.load();
    const QByteArray fake = qgetenv(kFakeNowVariable);
    if (!fake.isEmpty()) {
        bool ok = false;
        const qlonglong seconds = fake.toLongLong(&ok);
        // A value that is not a whole number is ignored, and the system clock is used.
        if (ok) return static_cast<std::time_t>(seconds);
    }
    return std::time(nullptr);
}

std::tm Clock::localTime(std::time_t t) {
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

void Clock::setFixed(std::time_t t) {
    g_fixed.store(t);
    // The value is stored before the flag, so a reader that sees the flag also sees the value.
    g_fixedSet.store(true);
}

void Clock::clearFixed() {
    g_fixedSet.store(false);
}

}  // namespace tessel
