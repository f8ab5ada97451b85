#pragma once
// The process's last line of defence: fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) and uncaught
// C++ exceptions on any thread. The handler stops the other threads, writes a minidump of the process to a
// fixed file with async-signal-safe calls only, lets the threads go on, starts the report program and waits
// until it has ended, and then lets the process die of its signal with the default action, so that its exit
// status still tells how it ended. No Qt and no heap run in the crashed process.
#include <string>

namespace plat {

struct CrashHandlerConfig {
    std::string dumpPath;       // created (truncated) at each crash
    std::string reportProgram;  // started with the dump path as its one argument; empty: no report
};

// Installs the handlers; a second call only replaces the configuration. Also gives the calling thread an
// alternate signal stack, so that a stack overflow there still reaches the handler.
void installCrashHandler(const CrashHandlerConfig& config);

}  // namespace plat
