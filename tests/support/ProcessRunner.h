#pragma once
// Runs the project's programs from build/bin for process-level tests.
#include <functional>
#include <string>
#include <vector>

namespace zelktest {

std::string binPath(const std::string& program);  // build/bin/<program>

struct RunResult {
    int exitCode = -1;  // -1 when killed by a signal or not started
    std::string out;
    std::string err;
};

// Runs to completion (killed after timeoutMs) with the current environment.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 30000);

// A program started in the background; killed (SIGKILL) by the destructor unless waited for.
class Background {
public:
    Background(const std::string& program, const std::vector<std::string>& args);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    int pid() const { return pid_; }
    void kill();                      // SIGKILL and reap
    int wait(int timeoutMs = 30000);  // exit code, -1 on signal or time-out (then killed); again after the end
    bool running();
    // Lines the program printed on stdout so far.
    std::string output();

private:
    int pid_ = -1;
    int exitCode_ = -1;  // once reaped
    int outFd_ = -1;
    std::string buffer_;
};

// Polls `cond` every 20 ms until it is true or timeoutMs passed.
bool waitFor(const std::function<bool()>& cond, int timeoutMs = 10000);

}  // namespace zelktest
