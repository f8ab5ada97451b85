/*
 * Checks the process helpers against real processes. processSnapshot lists processes by executable
 * name, sorted by pid. terminateProcess kills with SIGKILL and refuses pids that are gone, zero,
 * or another user's. Thread ids are the kernel's. Children are forked here and reaped with waitpid
 * by the tests themselves.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "plat/process.h"

using namespace plat;

namespace {

// A child that runs /bin/sleep; reaped by the test.
pid_t startSleeper() {
    pid_t pid = ::fork();
    // The child replaces itself with sleep; if exec fails, it leaves with 127 without running the
    // parent's cleanup.
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

bool inSnapshot(uint32_t pid, const std::string& name) {
    auto list = processSnapshot();
    return std::any_of(list.begin(), list.end(),
                       [&](const ProcessEntry& e) { return e.pid == pid && e.exeName == name; });
}

TEST(ProcessTest, SnapshotNamesProcessesByExecutableInPidOrder) {
    auto list = processSnapshot();
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; }));
    // The test program finds itself under its own executable name.
    EXPECT_TRUE(inSnapshot(currentProcessId(), "plat_core_unit_tests"));
}

TEST(ProcessTest, TerminateKillsAChildFoundByName) {
    pid_t child = startSleeper();
    ASSERT_GT(child, 0);
    // Until exec has run, the child still carries this program's name.
    for (int i = 0; i < 200 && !inSnapshot(static_cast<uint32_t>(child), "sleep"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(inSnapshot(static_cast<uint32_t>(child), "sleep"));
    // The exit code passed in is not what the child reports: it dies from SIGKILL.
    EXPECT_EQ(terminateProcess(static_cast<uint32_t>(child), kStillActive), kOk);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_FALSE(inSnapshot(static_cast<uint32_t>(child), "sleep"));
    // Once reaped, the pid no longer exists, so it is refused just like pid 0.
    EXPECT_EQ(terminateProcess(static_cast<uint32_t>(child), 0), kErrInvalidParameter);
    EXPECT_EQ(terminateProcess(0, 0), kErrInvalidParameter);
}

TEST(ProcessTest, AnotherUsersProcessIsNotTerminated) {
    // Without root, pid 1 serves as another user's process.
    pid_t other = 1;  // init belongs to root
    if (::getuid() == 0) {
        // As root, make a process of another user to try.
        other = ::fork();
        if (other == 0) {
            // The child gives up root before exec; if that fails, it leaves at once.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(other, 0);
        // Gives the child time to change user and exec before the kill attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(terminateProcess(static_cast<uint32_t>(other), 0), kErrAccessDenied);
    if (other != 1) {
        int status = 0;
        // WNOHANG returning 0 shows the child is still running, so the refused call really did
        // nothing; the child is then killed and reaped here.
        EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0) << "the other user's process still runs";
        ::kill(other, SIGKILL);
        ::waitpid(other, &status, 0);
    }
}

TEST(ProcessTest, ThreadIdsAreTheKernels) {
    EXPECT_EQ(currentThreadId(), currentProcessId()) << "the main thread's id is the process id";
    uint32_t other = 0;
    // Any other thread gets an id of its own, non-zero and unlike the main thread's.
    std::thread t([&] { other = currentThreadId(); });
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, currentThreadId());
}

}  // namespace
