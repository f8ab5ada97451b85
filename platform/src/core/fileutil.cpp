/*
 * File helpers for the platform layer: whole-file reads, directory creation, existence checks, and
 * writes that replace a file by rename. It also provides an exclusive lock, held through a
 * companion .lock file for a FileLock's lifetime.
 */
#include "plat/fileutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace plat {

std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

bool makeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts past the first character, so a leading '/' never yields an empty
        // prefix; "/a/b" creates "/a" then "/a/b".
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (cur.empty()) continue;
        if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // mkdir's EEXIST is accepted even when a plain file holds the name, so this final stat
    // confirms the whole path is a directory.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool writeFileAtomic(const std::string& path, std::string_view bytes) {
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) makeDirs(path.substr(0, slash));
    // The temp name carries the pid so that concurrent writers never share a temp file.
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Data is flushed before the rename, so the rename does not publish bytes still held only in
    // memory. Any failure removes the temp file and leaves the file at path untouched.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

FileLock::FileLock(const std::string& path) {
    std::string lockPath = path + ".lock";
    auto slash = lockPath.rfind('/');
    if (slash != std::string::npos && slash > 0) makeDirs(lockPath.substr(0, slash));
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    struct flock fl {};
    // l_start and l_len stay zero, which locks the whole lock file; the lock ends when the
    // destructor closes fd_.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Open file description locks: per open file, so two threads of one process exclude each other too.
    while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0 && errno == EINTR) {
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace plat
