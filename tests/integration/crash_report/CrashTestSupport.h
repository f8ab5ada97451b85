#pragma once
// Helpers of the crash and mail tests: programs whose exit signal and standard error count, the local
// SMTP server with login, and the dump readers.
#include <json/json.h>

#include <map>
#include <string>
#include <vector>

namespace crashtest {

// A program started with extra environment values, its standard error kept in a file.
class Spawned {
public:
    Spawned(const std::string& path, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {});
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    int pid() const { return pid_; }
    // Waits for the end; false on time-out (then killed).
    bool wait(int timeoutMs);
    bool signalled() const { return signal_ != 0; }
    int signal() const { return signal_; }
    int exitCode() const { return exitCode_; }
    std::string stderrText() const;

private:
    int pid_ = -1;
    int signal_ = 0;
    int exitCode_ = -1;
    std::string errPath_;
};

// aiosmtpd on 127.0.0.1 with AUTH LOGIN and PLAIN for one user; every mail it takes is parsed with Python's
// email package and kept as JSON (see smtp_server.py). Stopped by the destructor.
class SmtpServer {
public:
    SmtpServer(const std::string& user, const std::string& password);
    ~SmtpServer();
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    bool ready() const { return port_ > 0; }
    int port() const { return port_; }
    // The n-th received mail (0 first), waiting for it up to timeoutMs; null when none came.
    Json::Value mail(int n, int timeoutMs = 20000) const;
    int mailCount() const;

private:
    std::string folder_;
    int pid_ = -1;
    int port_ = 0;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
std::string makeTempDir();

// minidump_stackwalk's machine-readable output for a dump, with symbols made by dump_syms from `binaries`.
std::string stackwalk(const std::string& dump, const std::vector<std::string>& binaries);
bool dumpToolsPresent();

}  // namespace crashtest
