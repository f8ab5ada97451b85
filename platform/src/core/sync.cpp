#include "plat/sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "plat/sysroot.h"

namespace plat {
namespace {

// A named mutex is a file in runDir(); its state lives in open file description locks on three bytes, so
// every handle is an open file and the kernel drops its locks when the process dies, however it ends.
//   byte 0: every handle holds a shared lock: the mutex exists while anyone holds one.
//   byte 1: the owner holds an exclusive lock.
//   byte 2: exclusive while a handle is being created or opened, so "existed already" is decided atomically.
constexpr off_t kHandleByte = 0;
constexpr off_t kOwnerByte = 1;
constexpr off_t kGuardByte = 2;

bool lockByte(int fd, off_t byte, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Names are bytes in any encoding (the client's are GBK); a stable hash gives a short, safe file name.
std::string mutexFile(std::string_view name) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "/mutex-%016llx", static_cast<unsigned long long>(h));
    return runDir() + buf;
}

// Holds the guard byte for the length of a create or open.
class Guard {
public:
    explicit Guard(int fd) : fd_(fd) { ok_ = lockByte(fd_, kGuardByte, F_WRLCK, true); }
    ~Guard() {
        if (ok_) lockByte(fd_, kGuardByte, F_UNLCK, false);
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_;
};

}  // namespace

NamedMutex::~NamedMutex() {
    if (fd_ >= 0) ::close(fd_);
}

ErrorCode NamedMutex::create(std::string_view name, bool initialOwner, std::unique_ptr<NamedMutex>& out,
                             bool& existedAlready) {
    existedAlready = false;
    std::unique_ptr<NamedMutex> m(new NamedMutex());
    if (name.empty()) {
        // An unnamed mutex is private to its handle.
        m->owned_ = initialOwner;
        out = std::move(m);
        return kOk;
    }
    m->fd_ = ::open(mutexFile(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m->fd_ < 0) return errno == EACCES ? kErrAccessDenied : kErrPathNotFound;
    Guard guard(m->fd_);
    if (!guard.ok()) return kErrAccessDenied;
    // The exclusive lock on the handle byte succeeds only when no other handle holds its shared lock.
    if (lockByte(m->fd_, kHandleByte, F_WRLCK, false)) {
        lockByte(m->fd_, kHandleByte, F_RDLCK, false);  // converts in place: never unlocked in between
        if (initialOwner) m->owned_ = lockByte(m->fd_, kOwnerByte, F_WRLCK, false);
    } else {
        existedAlready = true;
        if (!lockByte(m->fd_, kHandleByte, F_RDLCK, false)) return kErrAccessDenied;
    }
    out = std::move(m);
    return kOk;
}

ErrorCode NamedMutex::open(std::string_view name, std::unique_ptr<NamedMutex>& out) {
    if (name.empty()) return kErrInvalidParameter;
    std::unique_ptr<NamedMutex> m(new NamedMutex());
    m->fd_ = ::open(mutexFile(name).c_str(), O_RDWR | O_CLOEXEC);
    if (m->fd_ < 0) return errno == ENOENT ? kErrFileNotFound : kErrAccessDenied;
    Guard guard(m->fd_);
    if (!guard.ok()) return kErrAccessDenied;
    if (lockByte(m->fd_, kHandleByte, F_WRLCK, false)) return kErrFileNotFound;  // nobody holds a handle
    if (!lockByte(m->fd_, kHandleByte, F_RDLCK, false)) return kErrAccessDenied;
    out = std::move(m);
    return kOk;
}

ErrorCode NamedMutex::release() {
    if (!owned_) return kErrNotOwner;
    if (fd_ >= 0) lockByte(fd_, kOwnerByte, F_UNLCK, false);
    owned_ = false;
    return kOk;
}

Event::Event(bool autoReset, bool initiallySignalled) : autoReset_(autoReset), signalled_(initiallySignalled) {}

void Event::set() {
    std::lock_guard<std::mutex> lock(m_);
    signalled_ = true;
    // An auto-reset event lets exactly one waiter through; a manual-reset one all of them.
    if (autoReset_) {
        cv_.notify_one();
    } else {
        cv_.notify_all();
    }
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(m_);
    signalled_ = false;
}

bool Event::wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_);
    auto ready = [this] { return signalled_; };
    if (milliseconds == kInfinite) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return false;
    }
    if (autoReset_) signalled_ = false;
    return true;
}

}  // namespace plat
