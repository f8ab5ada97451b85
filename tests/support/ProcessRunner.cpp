/*
 * Starts the project's programs as child processes, each in its own process group, and collects
 * their output and exit status. runProgram reads stdout and stderr through non-blocking pipes
 * while it polls for the exit, so a child that fills a pipe cannot stall. Background keeps one
 * child running with only stdout piped. Its kill, wait and running all reap through waitpid and
 * record the exit code, so whichever call reaps first decides what wait reports later; killing
 * signals both the group and the pid.
 */
#include "ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zelktest {
namespace {

int decodeStatus(int status) {
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        return code > 127 ? code - 256 : code;  // exit(-1) arrives as 255
    }
    // Death by a signal reports -1, the same value a time-out leaves.
    return -1;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int outFd, int errFd) {
    // A bare name is looked up in the build's bin folder; any name containing a slash is used as
    // given.
    std::string path = program.find('/') == std::string::npos ? binPath(program) : program;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // argv is built before fork, so the child only has to call setpgid, dup2, execv and _exit.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // The pipe ends are O_CLOEXEC, but the copies dup2 makes on 1 and 2 are not, so only the
        // standard streams survive execv.
        if (outFd >= 0) ::dup2(outFd, 1);
        if (errFd >= 0) ::dup2(errFd, 2);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    // A program that could not be executed shows up later as exit code 127.
    return pid;
}

void drain(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // The descriptors are non-blocking, so read returns -1 once the pipe is empty and 0 at end
        // of file; either ends the loop.
        if (n <= 0) break;
        into.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

std::string binPath(const std::string& program) {
    return std::string(ZELK_BIN_DIR) + "/" + program;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_t pid = spawn(program, args, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    RunResult r;
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    bool done = false;
    while (!done) {
        // Each round waits up to 20 ms for output, empties both pipes and then checks for an exit
        // without blocking; draining every round keeps a chatty child from blocking on a full
        // pipe.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        ::poll(fds, 2, 20);
        drain(out[0], r.out);
        drain(err[0], r.err);
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            done = true;
            r.exitCode = decodeStatus(status);
        } else if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // After a time-out exitCode stays -1, and the output read so far is kept.
            done = true;
        }
    }
    // A final drain picks up whatever the child wrote between the last read and its exit.
    drain(out[0], r.out);
    drain(err[0], r.err);
    ::close(out[0]);
    ::close(err[0]);
    return r;
}

Background::Background(const std::string& program, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Only stdout is captured; stderr stays the test's own.
    pid_ = spawn(program, args, out[1], -1);
    ::close(out[1]);
    outFd_ = out[0];
    ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
}

Background::~Background() {
    // kill returns at once after the child has been reaped, so a program that was waited for is
    // not signalled.
    kill();
    if (outFd_ >= 0) ::close(outFd_);
}

void Background::kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // -1 marks the child as reaped, and kill, wait and running then return early.
    pid_ = -1;
}

int Background::wait(int timeoutMs) {
    // Once the child has been reaped, the stored code is returned, so calling wait again gives the
    // same answer.
    if (pid_ <= 0) return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return exitCode_ = decodeStatus(status);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // On a time-out exitCode_ is left unset, so a later wait also reports -1.
            kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool Background::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) {
        // Reaped here: keep the exit code for wait().
        exitCode_ = decodeStatus(status);
        pid_ = -1;
    }
    // True only while waitpid reports no change; an error from waitpid also reads as not running.
    return rc == 0;
}

std::string Background::output() {
    // Output accumulates in buffer_, so each call returns everything printed since the start, not
    // only the new text.
    if (outFd_ >= 0) drain(outFd_, buffer_);
    return buffer_;
}

bool waitFor(const std::function<bool()>& cond, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return cond();
}

}  // namespace zelktest
