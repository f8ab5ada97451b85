/*
 * Keeps one steady-clock start point that begin() resets and step() measures from, logging the
 * elapsed whole milliseconds.
 */
#include "StartupTrace.h"

#include <chrono>

#include "tessel/TraceLog.h"

namespace client {

namespace {
// Set at static initialisation, so a step logged before begin() still counts from program load.
std::chrono::steady_clock::time_point g_begin = std::chrono::steady_clock::now();
}  // namespace

void StartupTrace::begin() {
    g_begin = std::chrono::steady_clock::now();
}

void StartupTrace::step(const char* name) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_begin).count();
    TLOG_INFO("Start-up: %s at %lld ms\n", name, static_cast<long long>(ms));
}

}  // namespace client
