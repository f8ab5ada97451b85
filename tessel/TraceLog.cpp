/*
 * Writes trace-log lines to one file named at init. Writers copy the global state's shared_ptr
 * under g_stateMutex, then format and write without that lock, and shutdown only drops the global
 * pointer. Every write before init returns kTraceNotInitialised. tracePrintConsole needs no init
 * and writes to stdout under its own mutex.
 */
#include "tessel/TraceLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "LogPrefix.h"
#include "ProcessIdentity.h"

namespace tessel {
namespace {

// Settings fixed at init; only lastOpenError changes later, and always under lock.
struct TraceState {
    std::mutex lock;  // held while one piece is written
    std::string userName;
    std::string path;
    uint32_t options = 0;
    bool truncate = false;
    int lastOpenError = 0;
};

// Guards the pointer only; writers keep their own reference so that shutdown cannot pull the state away
// under a write in progress.
std::mutex g_stateMutex;
std::shared_ptr<TraceState> g_state;
std::mutex g_consoleMutex;

std::shared_ptr<TraceState> currentState() {
    std::lock_guard<std::mutex> guard(g_stateMutex);
    return g_state;
}

int writePiece(const std::shared_ptr<TraceState>& state, const std::string& prefix, const char* format, va_list args) {
    // The file is opened before the lock is taken: each writer has its own stream, and a piece is handed to
    // the C library in one call, so concurrent lines never interleave.
    std::FILE* f = std::fopen(state->path.c_str(), state->truncate ? "w" : "a+");
    // A failed open keeps errno for traceLogLastOpenError and drops the line.
    if (!f) {
        std::lock_guard<std::mutex> guard(state->lock);
        state->lastOpenError = errno;
        return kTraceOpenFailed;
    }
    // Formatting runs outside the lock, so only the write itself is serialised.
    const std::string text = prefix + detail::vformat(format, args);
    {
        std::lock_guard<std::mutex> guard(state->lock);
        std::fwrite(text.data(), 1, text.size(), f);
    }
    std::fclose(f);
    return kTraceOk;
}

}  // namespace

int traceLogInit(const char* path, uint32_t options, bool truncate) {
    if (!path) return kTraceNullPath;
    std::lock_guard<std::mutex> guard(g_stateMutex);
    // A second init fails and leaves the first settings in place.
    if (g_state) return kTraceAlreadyInitialised;
    auto state = std::make_shared<TraceState>();
    state->path = path;
    state->options = options;
    state->truncate = truncate;
    // The user name is looked up once here, not for every line.
    if (options & kLogUserName) state->userName = detail::logonUserName();
    g_state = std::move(state);
    return kTraceOk;
}

int traceLogWrite(const char* file, int line, int severity, const char* format, ...) {
    auto state = currentState();
    if (!state) return kTraceNotInitialised;
    const uint32_t options = state->options;
    std::string prefix = detail::severityTag(severity);
    if ((options & kLogUserName) && !state->userName.empty()) {
        prefix += detail::field256("[%s]", state->userName.c_str());
    }
    if (options & kLogDateTime) prefix += detail::dateTimeField();
    if (options & (kLogFullPath | kLogFileLine)) prefix += detail::fileLineField(options, file, line) + " ";
    if (options & kLogThread) prefix += detail::threadField();
    prefix += "==> ";
    va_list args;
    va_start(args, format);
    int rc = writePiece(state, prefix, format, args);
    va_end(args);
    return rc;
}

int traceLogWriteRaw(const char* format, ...) {
    auto state = currentState();
    if (!state) return kTraceNotInitialised;
    va_list args;
    va_start(args, format);
    // No prefix and no added newline: the caller supplies the whole text.
    int rc = writePiece(state, std::string(), format, args);
    va_end(args);
    return rc;
}

int tracePrintConsole(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = detail::vformat(format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_consoleMutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return kTraceOk;
}

int traceLogShutdown() {
    std::lock_guard<std::mutex> guard(g_stateMutex);
    if (!g_state) return kTraceNotInitialised;
    // Writers that already copied the pointer finish against the old state; a new init is then
    // allowed.
    g_state.reset();
    return kTraceOk;
}

int traceLogLastOpenError() {
    auto state = currentState();
    // 0 when no log is open; otherwise the errno of the latest failed open, which a later success
    // does not clear.
    if (!state) return 0;
    std::lock_guard<std::mutex> guard(state->lock);
    return state->lastOpenError;
}

std::string traceLogPath() {
    auto state = currentState();
    return state ? state->path : std::string();
}

TraceLogSession::~TraceLogSession() {
    // opened_ is set only by a successful open, so a session whose init found a log already open
    // never shuts that log down.
    if (opened_) traceLogShutdown();
}

int TraceLogSession::open(const std::string& path, uint32_t options, bool truncate) {
    int rc = traceLogInit(path.c_str(), options, truncate);
    if (rc == kTraceOk) opened_ = true;
    return rc;
}

}  // namespace tessel
