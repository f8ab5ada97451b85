/*
 * Scales timer periods by a divisor read once from the environment, never returning less than 1
 * ms.
 */
#include "TimerScale.h"

#include <QByteArray>
#include <QtGlobal>

namespace timerscale {
namespace {
constexpr const char* kDivisorVariable = "ZELK_TIMER_DIVISOR";

int divisor() {
    static const int value = [] {
        bool ok = false;
        const int d = qgetenv(kDivisorVariable).toInt(&ok);
        // Unset, non-numeric, or 1 and below all mean no scaling.
        return ok && d > 1 ? d : 1;
    }();
    return value;
}
}  // namespace

int scaled(int ms) {
    const int d = divisor();
    if (d == 1) return ms;
    // Divisor 1000: 30000 becomes 30, while 500 becomes 0 and is raised to 1.
    const int result = ms / d;
    return result > 0 ? result : 1;
}

}  // namespace timerscale
