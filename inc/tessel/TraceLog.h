#pragma once
// The trace log: one process-wide, append-only text file for diagnostics, written from any thread. Each
// write opens the file, writes one piece and closes it again, so the file may be read, copied or deleted at
// any time. No line break is added: format strings end with "\n" where one is wanted.
#include <cstdint>
#include <string>

#include "tessel/LogOptions.h"

namespace tessel {

// Results of the trace-log functions.
constexpr int kTraceOk = 0;
constexpr int kTraceNullPath = 1;
constexpr int kTraceOpenFailed = 2;
constexpr int kTraceAlreadyInitialised = 4;
constexpr int kTraceNotInitialised = -777;

// Creates the log state; the file is not touched. A second initialisation changes nothing.
// truncate: every write opens the file with mode "w" (only the last piece stays), else "a+".
int traceLogInit(const char* path, uint32_t options, bool truncate);
// One line: severity tag, [user], [date time], ["file"][L-n] , [T-id], "==> ", text (fields per options).
int traceLogWrite(const char* file, int line, int severity, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The formatted text alone.
int traceLogWriteRaw(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted text to standard output, under a lock of its own.
int tracePrintConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Removes the state; later writes answer kTraceNotInitialised.
int traceLogShutdown();

// The C library's error code of the last failed open (0 when none, or not initialised).
int traceLogLastOpenError();
// The initialised path, empty when not initialised.
std::string traceLogPath();

// Opens the trace log for the life of its owner and shuts it down in the destructor, only when this holder
// was the one that initialised it.
class TraceLogSession {
public:
    TraceLogSession() = default;
    ~TraceLogSession();
    TraceLogSession(const TraceLogSession&) = delete;
    TraceLogSession& operator=(const TraceLogSession&) = delete;

    int open(const std::string& path, uint32_t options, bool truncate);

private:
    bool opened_ = false;
};

}  // namespace tessel

#define TLOG(severity, ...) tessel::traceLogWrite(__FILE__, __LINE__, (severity), __VA_ARGS__)
#define TLOG_INFO(...) TLOG(tessel::kSevInfo, __VA_ARGS__)
#define TLOG_WARN(...) TLOG(tessel::kSevWarning, __VA_ARGS__)
#define TLOG_ERROR(...) TLOG(tessel::kSevError, __VA_ARGS__)
