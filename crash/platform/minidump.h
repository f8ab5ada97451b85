#pragma once
// Writes a minidump of the running process from inside a crash handler: only async-signal-safe calls, no
// heap, all working memory static. The threads other than the faulting one must be held still by the
// caller while the dump is written; their register sets are handed in.
#include <sys/types.h>
#include <ucontext.h>

#include <cstdint>

namespace plat {

// One thread as the dump shows it: its id and the registers where it was stopped.
struct DumpThread {
    pid_t tid = 0;
    bool hasContext = false;
    mcontext_t registers{};
    uint8_t fpState[512] = {};  // the FXSAVE area, zero when the thread gave none
};

struct DumpRequest {
    const char* path = nullptr;
    pid_t crashingTid = 0;
    int signal = 0;
    int signalCode = 0;
    uint64_t faultAddress = 0;
    const DumpThread* threads = nullptr;  // the crashing thread among them
    int threadCount = 0;
};

// Facts that cannot be read safely inside a handler; gathered once when the handler is installed.
void minidumpPrepare();

// Creates (truncating) the file and writes the dump. false when the file could not be created; a dump that
// could be created is closed whatever happened while writing it.
bool writeMinidump(const DumpRequest& request);

// The registers of a thread stopped by a signal, as the dump keeps them.
void captureThread(DumpThread& thread, pid_t tid, const ucontext_t* context);

}  // namespace plat
