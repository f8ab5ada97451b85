#include "plat/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cmdline.h"
#include "plat/errors.h"
#include "plat/system.h"

namespace plat {
namespace {

// ShellExecute's results: anything above 32 is success.
constexpr int kShellOk = 42;
constexpr int kShellNoAssociation = 31;
constexpr int kShellBadFormat = 11;

constexpr std::string_view kInternetExplorer = "iexplore.exe";
constexpr const char* kDefaultOpener = "xdg-open";
constexpr const char* kOpenerVariable = "ZELK_OPENER";

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

// "http://...", "mailto:..." and the like: a scheme of two or more characters, so "C:\..." is a path.
bool isAddress(std::string_view s) {
    size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(s[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = s[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absolutePath(std::string path) {
    if (!path.empty() && path[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    return path;
}

int resultForErrno(int err) {
    switch (err) {
        case 0:
            return kShellOk;
        case ENOENT:
            return static_cast<int>(kErrFileNotFound);
        case ENOTDIR:
            return static_cast<int>(kErrPathNotFound);
        case EACCES:
        case EPERM:
            return static_cast<int>(kErrAccessDenied);
        case ENOEXEC:
            return kShellBadFormat;
        default:
            return kShellNoAssociation;
    }
}

// Starts argv[0] (looked up in PATH when it has no slash) in folder cwd, detached: a double fork leaves
// the program to init, so the caller never waits for it and no zombie remains, and a new session keeps it
// apart from the caller's terminal. Nothing goes through a shell. Returns the errno of a failed start, 0
// once the program runs.
int spawnDetached(const std::vector<std::string>& args, const std::string& cwd) {
    // Everything the children need is prepared here: after fork only async-signal-safe calls are made.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    long maxFd = ::sysconf(_SC_OPEN_MAX);
    if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        int err = errno;
        if (devNull >= 0) ::close(devNull);
        return err;
    }
    pid_t child = ::fork();
    if (child < 0) {
        int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        if (devNull >= 0) ::close(devNull);
        return err;
    }
    if (child == 0) {
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild < 0) {
                int err = errno;
                (void)!::write(report[1], &err, sizeof err);
            }
            ::_exit(0);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        ::sigaction(SIGCHLD, &dfl, nullptr);
        // A started program has no console, and must not hold the caller's output pipes open.
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        // Descriptors the caller forgot to mark (sockets, lock files) must not leak into the program.
#ifdef SYS_close_range
        if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
#endif
        {
            for (int fd = 3; fd < maxFd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
            int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::execvp(argv[0], argv.data());
        int err = errno;
        (void)!::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    if (devNull >= 0) ::close(devNull);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes when exec succeeds (close-on-exec) or carries the errno of the failure.
    int err = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// The user's default handler for a document or an address: $ZELK_OPENER (a program, given the target as
// its only argument) or xdg-open.
int openWithDefaultHandler(const std::string& target, const std::string& cwd) {
    std::string opener = environmentValue(kOpenerVariable);
    if (opener.empty()) opener = kDefaultOpener;
    int err = spawnDetached({opener, target}, cwd);
    // No handler to start is what Windows calls a missing association.
    if (err == ENOENT || err == EACCES || err == ENOEXEC) return kShellNoAssociation;
    return resultForErrno(err);
}

}  // namespace

int shellExecute(std::string_view verb, std::string_view file, std::string_view parameters,
                 std::string_view directory) {
    if (!verb.empty() && !sameAscii(verb, "open")) return kShellNoAssociation;
    if (file.empty()) return static_cast<int>(kErrFileNotFound);
    std::string cwd;
    if (!directory.empty()) {
        cwd = absolutePath(mapWindowsPath(directory));
        if (!isDirectory(cwd)) return static_cast<int>(kErrPathNotFound);
    }
    if (isAddress(file)) return openWithDefaultHandler(std::string(file), cwd);

    const std::string path = absolutePath(mapWindowsPath(file));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (sameAscii(baseName(path), kInternetExplorer)) {
            // No such browser here: the address it was given opens in the default browser.
            auto args = detail::splitArguments(parameters);
            if (args.empty() || args[0].empty()) return static_cast<int>(kErrFileNotFound);
            return openWithDefaultHandler(args[0], cwd);
        }
        return static_cast<int>(isDirectory(parentOf(path)) ? kErrFileNotFound : kErrPathNotFound);
    }
    if (S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
        std::vector<std::string> argv{path};
        for (auto& a : detail::splitArguments(parameters)) argv.push_back(std::move(a));
        return resultForErrno(spawnDetached(argv, cwd));
    }
    return openWithDefaultHandler(path, cwd);
}

}  // namespace plat
