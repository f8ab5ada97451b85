// A small program that installs the crash capture and then crashes on purpose, the way a test asks:
//   crash_victim MODE DUMP_PATH REPORT_PROGRAM
// MODE: fault-main (bad write on the main thread), fault-worker (on a second thread while the main thread
// waits for it), throw-worker (an exception nothing catches, on a second thread), abort (abort() on the main
// thread). A worker thread that just waits is always running too, so every dump has several threads.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/crashhandler.h"

namespace {

std::mutex idleMutex;
std::condition_variable idleCondition;
bool idleWaiting = false;

__attribute__((noinline)) void idleWorkerWaits() {
    std::unique_lock<std::mutex> lock(idleMutex);
    idleWaiting = true;
    idleCondition.notify_all();
    idleCondition.wait(lock, [] { return false; });
}

__attribute__((noinline)) void victimWritesThroughNull(volatile int* where) {
    *where = 42;
}

__attribute__((noinline)) void victimThrows() {
    throw std::runtime_error("nobody catches this");
}

__attribute__((noinline)) void victimWorkerFaults() {
    victimWritesThroughNull(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string mode = argv[1];
    plat::installCrashHandler({argv[2], argv[3]});

    std::thread idle(idleWorkerWaits);
    idle.detach();
    {
        // The idle thread is inside its wait once it has let go of the lock.
        std::unique_lock<std::mutex> lock(idleMutex);
        idleCondition.wait(lock, [] { return idleWaiting; });
    }
    if (mode == "fault-main") victimWritesThroughNull(nullptr);
    if (mode == "abort") std::abort();
    if (mode == "fault-worker" || mode == "throw-worker") {
        std::thread worker(mode == "fault-worker" ? victimWorkerFaults : victimThrows);
        worker.join();
    }
    return 3;
}
