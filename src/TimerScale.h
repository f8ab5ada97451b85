#pragma once
// The controller's long timers (the message client's 30 s start and its 60 to 1800 s period, the renewal
// offer 60 s after a key) in one place that tests can speed up: $ZELK_TIMER_DIVISOR, a whole number above
// 1, divides every such period (1000 turns seconds into milliseconds). Without it the periods are as given.
namespace timerscale {

// The period to arm a timer with for `ms` milliseconds; at least 1.
int scaled(int ms);

}  // namespace timerscale
