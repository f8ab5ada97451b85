#pragma once
// Start-up timings: each step of the start writes one trace-log line with the milliseconds since the program
// began, so a slow start shows which step holds it. A line costs one clock read and one log write.
namespace client {

class StartupTrace {
public:
    // Called first thing in main: the moment the timings count from.
    static void begin();
    // "Start-up: <step> at <n> ms" in the trace log (nothing before the log is open).
    static void step(const char* name);
};

}  // namespace client
