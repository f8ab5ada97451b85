#include "crashhandler.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#include "minidump.h"

extern char** environ;

namespace __gnu_cxx {
void __verbose_terminate_handler();
}

namespace plat {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxThreads = 512;
constexpr size_t kPathCapacity = 4096;
constexpr size_t kAltStackSize = 256 * 1024;
// How long the other threads get to report where they stand; a thread that blocks signals for longer is
// left out of the dump rather than holding the report back.
constexpr long kSnapshotWaitMs = 2000;

// Everything the handler needs, set up before any crash.
char dumpPath[kPathCapacity];
char reportPath[kPathCapacity];
int snapshotSignal = 0;
bool installed = false;
alignas(16) char altStack[kAltStackSize];

// The crash in progress.
std::atomic<pid_t> crashingTid{0};
std::atomic<int> capturing{0};
std::atomic<int> released{0};
DumpThread threads[kMaxThreads];
std::atomic<int> threadReady[kMaxThreads];
int threadCount = 0;

pid_t currentTid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void sleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long futexWait(std::atomic<int>* word, int expected, long timeoutMs) {
    timespec ts{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    return ::syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, expected, &ts, nullptr, 0);
}

void futexWakeAll(std::atomic<int>* word) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, 0x7fffffff, nullptr, nullptr, 0);
}

void copyText(char* to, const std::string& from) {
    const size_t n = from.size() < kPathCapacity - 1 ? from.size() : kPathCapacity - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// A stopped thread records its registers and stays still until the dump is written.
void onSnapshot(int, siginfo_t*, void* context) {
    if (!capturing.load(std::memory_order_acquire)) return;
    const int saved = errno;
    const pid_t self = currentTid();
    for (int i = 0; i < threadCount; ++i) {
        if (threads[i].tid != self) continue;
        captureThread(threads[i], self, static_cast<const ucontext_t*>(context));
        threadReady[i].store(1, std::memory_order_release);
        while (!released.load(std::memory_order_acquire)) futexWait(&released, 0, 100);
        break;
    }
    errno = saved;
}

// Lists the process's threads and asks every other one to stop where it is.
void stopOtherThreads(pid_t self, const ucontext_t* context) {
    threadCount = 0;
    captureThread(threads[threadCount], self, context);
    threadReady[threadCount].store(1);
    ++threadCount;

    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            auto* entry = reinterpret_cast<dirent64*>(buffer + at);
            at += entry->d_reclen;
            pid_t tid = 0;
            const char* p = entry->d_name;
            if (*p < '0' || *p > '9') continue;
            for (; *p >= '0' && *p <= '9'; ++p) tid = tid * 10 + (*p - '0');
            if (tid == self || threadCount >= kMaxThreads) continue;
            threads[threadCount].tid = tid;
            threads[threadCount].hasContext = false;
            threadReady[threadCount].store(0);
            ++threadCount;
        }
    }
    ::close(dir);

    capturing.store(1, std::memory_order_release);
    const pid_t pid = ::getpid();
    for (int i = 1; i < threadCount; ++i) ::syscall(SYS_tgkill, pid, threads[i].tid, snapshotSignal);
    for (long waited = 0; waited < kSnapshotWaitMs; ++waited) {
        bool all = true;
        for (int i = 1; i < threadCount && all; ++i) all = threadReady[i].load(std::memory_order_acquire) != 0;
        if (all) break;
        sleepMs(1);
    }
    // Threads that did not answer are left out.
    int kept = 1;
    for (int i = 1; i < threadCount; ++i) {
        if (threadReady[i].load(std::memory_order_acquire)) {
            if (kept != i) {
                threads[kept] = threads[i];
            }
            ++kept;
        }
    }
    threadCount = kept;
}

void letThreadsGo() {
    released.store(1, std::memory_order_release);
    futexWakeAll(&released);
}

// The report program, started as a new process and waited for. The child only resets its signal mask and
// replaces itself, so nothing of the crashed process's state runs in it; the raw clone skips the fork
// handlers, which could wait on a lock the crashed thread holds.
void runReport() {
    if (!reportPath[0]) return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &dfl, nullptr);  // an ignored SIGCHLD would leave nothing to wait for

    const long pid = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (pid < 0) return;
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof(long) * 1);
        char* argv[] = {reportPath, dumpPath, nullptr};
        ::execve(reportPath, argv, environ);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
}

void dieOf(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    // Delivered with the default action as soon as the handler returns and the signal is unblocked.
    ::syscall(SYS_tgkill, ::getpid(), currentTid(), sig);
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
    const pid_t self = currentTid();
    pid_t expected = 0;
    if (!crashingTid.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            // The handler itself failed: end at once.
            for (int s : kFatalSignals) {
                struct sigaction dfl {};
                dfl.sa_handler = SIG_DFL;
                ::sigaction(s, &dfl, nullptr);
            }
            dieOf(sig);
            return;
        }
        // Another thread is already reporting a crash; it ends the process.
        for (;;) sleepMs(1000);
    }

    stopOtherThreads(self, static_cast<const ucontext_t*>(context));
    DumpRequest request;
    request.path = dumpPath;
    request.crashingTid = self;
    request.signal = sig;
    request.signalCode = info ? info->si_code : 0;
    request.faultAddress = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    if (sig == SIGABRT || !info || info->si_code <= 0) {
        // Sent, not raised by an instruction: the place of the crash is where the thread stood.
        request.faultAddress =
            static_cast<uint64_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    }
    request.threads = threads;
    request.threadCount = threadCount;
    writeMinidump(request);
    letThreadsGo();

    runReport();
    dieOf(sig);
}

// An exception that nothing caught: its type and text go to standard error as usual, then abort() raises
// SIGABRT, which writes the dump on this same thread.
void onTerminate() {
    __gnu_cxx::__verbose_terminate_handler();
}

}  // namespace

void installCrashHandler(const CrashHandlerConfig& config) {
    copyText(dumpPath, config.dumpPath);
    copyText(reportPath, config.reportProgram);
    if (installed) return;
    installed = true;
    minidumpPrepare();

    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    ::sigaltstack(&stack, nullptr);

    snapshotSignal = SIGRTMIN + 5;
    struct sigaction snap {};
    snap.sa_sigaction = onSnapshot;
    snap.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&snap.sa_mask);
    ::sigaction(snapshotSignal, &snap, nullptr);

    struct sigaction fatal {};
    fatal.sa_sigaction = onFatalSignal;
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fatal.sa_mask);
    for (int s : kFatalSignals) sigaddset(&fatal.sa_mask, s);
    for (int s : kFatalSignals) ::sigaction(s, &fatal, nullptr);
    std::set_terminate(onTerminate);
}

}  // namespace plat
