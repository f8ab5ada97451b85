#include "plat/process.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "plat/fileutil.h"
#include "plat/sysroot.h"

namespace plat {
namespace {

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string procPath(uint32_t pid, const char* leaf) {
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

std::string exeNameOf(uint32_t pid) {
    char buf[4096];
    ssize_t n = ::readlink(procPath(pid, "exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string target(buf, static_cast<size_t>(n));
        // A program replaced on disk while it runs still is that program.
        constexpr std::string_view kDeleted = " (deleted)";
        if (target.size() > kDeleted.size() &&
            target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
            target.resize(target.size() - kDeleted.size());
        }
        return baseName(target);
    }
    // Another user's process hides its executable link; its command line still names it.
    auto cmdline = readWholeFile(procPath(pid, "cmdline"));
    if (!cmdline || cmdline->empty()) return "";
    return baseName(cmdline->substr(0, cmdline->find('\0')));
}

// Real user id from /proc/PID/status; -1 when the process is gone.
long ownerOf(uint32_t pid) {
    std::ifstream in(procPath(pid, "status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            long uid = -1;
            fields >> uid;
            return uid;
        }
    }
    return -1;
}

// The system root a process works in, found from its environment as every program of the project finds
// its own; empty when its environment cannot be read (another user's process).
std::string sysRootOf(uint32_t pid) {
    auto environ = readWholeFile(procPath(pid, "environ"));
    if (!environ) return "";
    std::string root, xdg, home;
    size_t start = 0;
    while (start < environ->size()) {
        size_t end = environ->find('\0', start);
        if (end == std::string::npos) end = environ->size();
        const std::string_view entry(environ->data() + start, end - start);
        auto take = [&entry](std::string_view name, std::string& out) {
            if (entry.size() > name.size() && entry.substr(0, name.size()) == name) out = entry.substr(name.size());
        };
        take("ZELK_SYSROOT=", root);
        take("XDG_DATA_HOME=", xdg);
        take("HOME=", home);
        start = end + 1;
    }
    if (root.empty() && !xdg.empty()) root = xdg + "/zelk/sysroot";
    if (root.empty() && !home.empty()) root = home + "/.local/share/zelk/sysroot";
    if (root.empty()) return "";
    if (root[0] != '/') {
        char cwd[4096];
        const ssize_t n = ::readlink(procPath(pid, "cwd").c_str(), cwd, sizeof cwd - 1);
        if (n <= 0) return "";
        root = std::string(cwd, static_cast<size_t>(n)) + "/" + root;
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

}  // namespace

std::vector<ProcessEntry> processSnapshot() {
    std::vector<ProcessEntry> list;
    const std::string ownRoot = sysRoot();
    DIR* d = ::opendir("/proc");
    if (!d) return list;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        ProcessEntry entry;
        entry.pid = static_cast<uint32_t>(std::stoul(name));
        entry.exeName = exeNameOf(entry.pid);
        // Kernel threads and zombies have no executable: they are not programs one could find by name.
        if (entry.exeName.empty()) continue;
        // The programs of another system root belong to another machine, as its windows and mutexes do.
        const std::string root = sysRootOf(entry.pid);
        if (!root.empty() && root != ownRoot) continue;
        list.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(list.begin(), list.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return list;
}

ErrorCode terminateProcess(uint32_t pid, uint32_t /*exitCode*/) {
    if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return kErrInvalidParameter;
    // A process descriptor pins the process, so the owner check and the kill reach the same process even if
    // its pid is reused in between.
    int pidfd = -1;
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidfd < 0 && errno == ESRCH) return kErrInvalidParameter;
#endif
    long owner = ownerOf(pid);
    ErrorCode rc = kOk;
    if (owner < 0) {
        rc = kErrInvalidParameter;
    } else if (owner != static_cast<long>(::getuid())) {
        rc = kErrAccessDenied;
    } else {
        int result = -1;
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
        if (pidfd >= 0) result = static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
#endif
        if (pidfd < 0) result = ::kill(static_cast<pid_t>(pid), SIGKILL);
        if (result != 0) rc = errno == ESRCH ? kErrInvalidParameter : kErrAccessDenied;
    }
    if (pidfd >= 0) ::close(pidfd);
    return rc;
}

uint32_t currentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

uint32_t currentThreadId() {
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

}  // namespace plat
