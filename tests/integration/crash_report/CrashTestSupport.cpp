/*
 * Supports the crash and mail tests with three helpers. Spawned starts a program in its own
 * process group and sends its standard error to a file. SmtpServer runs a Python SMTP server that
 * reports its port on a pipe and saves each received mail as a numbered JSON file. stackwalk turns
 * a minidump into a stack walk, using symbols made for each given binary. Each helper keeps its
 * files in a directory from makeTempDir and removes that directory when done. Before removing it,
 * each destructor kills the child's whole process group and reaps the child.
 */
#include "CrashTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ProcessRunner.h"

namespace crashtest {
namespace fs = std::filesystem;

namespace {

// kTools is the directory holding both dump tools; dumpToolsPresent and stackwalk build the tool
// paths from it.
const std::string kTools = ZELK_MINIDUMP_TOOLS;

// Runs the command through the shell and collects all of its standard output in 4096-byte chunks.
// If popen fails the result is an empty string, and the command's exit status is dropped.
std::string runCapture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Wraps text in single quotes for the shell and turns each embedded quote into close, escaped
// quote, reopen. For example, it's becomes 'it'\''s', so a path with spaces or quotes reaches the
// tool as one argument.
std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

// Returns the whole file as raw bytes; a missing or unreadable file gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The parent directories are made first, so callers can write straight into nested paths such
    // as the symbol layout.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string makeTempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so pattern's own buffer becomes the path of
    // the created directory.
    std::string pattern = (fs::temp_directory_path() / "zelk-crash-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return pattern;
}

Spawned::Spawned(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
    // Each child gets its own temporary directory, so the destructor can delete it whole.
    errPath_ = makeTempDir() + "/stderr";
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    // In the child, a new process group lets the destructor's kill of -pid also reach anything the
    // program starts. The env entries override inherited values. Standard error is redirected
    // before exec, and the child exits with 127 if exec fails.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
        std::vector<char*> argv;
        // argv points into the child's own copy of all and ends with the null entry that execv
        // requires.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
}

Spawned::~Spawned() {
    // The group is killed first and then the child itself, and waitpid reaps it so no zombie
    // remains. All of this is skipped once wait has already reaped the child and set pid_ to -1.
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Removal errors are ignored so the destructor cannot throw.
    std::error_code ignored;
    fs::remove_all(fs::path(errPath_).parent_path(), ignored);
}

// Polls without blocking every 10 ms until the child is reaped or the deadline passes. On success
// pid_ becomes -1 and either the terminating signal or the exit code is recorded.
bool Spawned::wait(int timeoutMs) {
    if (pid_ <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
            if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Reads the file as it is now, so a call before the child ends can return partial output.
std::string Spawned::stderrText() const {
    return readFile(errPath_);
}

// The child runs the server script with the folder, user and password, and its standard output
// goes into the pipe. The parent closes the write end, so the read loop sees end of file if the
// child dies before announcing itself.
SmtpServer::SmtpServer(const std::string& user, const std::string& password) {
    folder_ = makeTempDir();
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl("/usr/bin/python3", "python3", SMTP_SERVER_SCRIPT, folder_.c_str(), user.c_str(), password.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // "READY <port>" once it listens; Python and aiosmtpd take a moment on a loaded machine.
    std::string line;
    // Reads one byte at a time up to the first newline or end of file, so nothing past the READY
    // line is taken. If the line lacks the prefix, port_ stays 0 and ready() is false.
    char c;
    while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) line += c;
    ::close(out[0]);
    // For example, "READY 2525\n" gives atoi from offset 6, which yields 2525 and stops at the
    // newline.
    if (line.rfind("READY ", 0) == 0) port_ = std::atoi(line.c_str() + 6);
}

SmtpServer::~SmtpServer() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// Mail n is the file n.json. The call waits until that file exists and returns a null Json::Value
// when the time runs out.
Json::Value SmtpServer::mail(int n, int timeoutMs) const {
    const std::string path = folder_ + "/" + std::to_string(n) + ".json";
    if (!zelktest::waitFor([&] { return fs::exists(path); }, timeoutMs)) return Json::Value();
    Json::Value v;
    Json::Reader().parse(readFile(path), v);
    return v;
}

// Counts consecutive files from 0.json and stops at the first number that is missing.
int SmtpServer::mailCount() const {
    int n = 0;
    while (fs::exists(folder_ + "/" + std::to_string(n) + ".json")) ++n;
    return n;
}

bool dumpToolsPresent() {
    return ::access((kTools + "/minidump_stackwalk").c_str(), X_OK) == 0 &&
           ::access((kTools + "/dump_syms").c_str(), X_OK) == 0;
}

// For each binary, the first line of the dump_syms output names the module. For example, "MODULE
// Linux x86_64 ABC123 app" is saved as symbols/app/ABC123/app.sym. Output without the MODULE word,
// such as from a failed run, is skipped.
std::string stackwalk(const std::string& dump, const std::vector<std::string>& binaries) {
    const std::string symbols = makeTempDir();
    for (const auto& binary : binaries) {
        const std::string sym = runCapture(quoted(kTools + "/dump_syms") + " " + quoted(binary) + " 2>/dev/null");
        // "MODULE Linux x86_64 <id> <name>": the readers look for symbols/<name>/<id>/<name>.sym.
        std::istringstream header(sym);
        std::string word, os, arch, id, name;
        header >> word >> os >> arch >> id >> name;
        if (word != "MODULE") continue;
        writeFile(symbols + "/" + name + "/" + id + "/" + name + ".sym", sym);
    }
    // -m asks for the machine-readable format. The symbol folder is passed as the symbol path, and
    // the tool's errors are discarded.
    const std::string out = runCapture(quoted(kTools + "/minidump_stackwalk") + " -m " + quoted(dump) + " " +
                                       quoted(symbols) + " 2>/dev/null");
    std::error_code ignored;
    fs::remove_all(symbols, ignored);
    return out;
}

}  // namespace crashtest
