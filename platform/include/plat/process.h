#pragma once
// Processes: the process list by executable file name, and termination.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/errors.h"

namespace plat {

struct ProcessEntry {
    uint32_t pid = 0;
    std::string exeName;  // basename of /proc/PID/exe, else of argv[0]
};

// Every process that can be seen, in ascending pid order, except those working in another system root
// (found from their environment as sysRoot() finds it): those belong to another machine.
std::vector<ProcessEntry> processSnapshot();

// The status code Windows reports for a process that is still running.
constexpr uint32_t kStillActive = 259;

// Kills the process (SIGKILL). kErrAccessDenied for another user's process, kErrInvalidParameter when
// there is no such process. The exit code is accepted for the caller's sake and cannot be passed on.
ErrorCode terminateProcess(uint32_t pid, uint32_t exitCode);

uint32_t currentProcessId();
// The operating system's identifier of the calling thread.
uint32_t currentThreadId();

}  // namespace plat
