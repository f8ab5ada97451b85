#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>

#include "plat/window.h"
#include "win/WindowDirectory.h"
#include "win/WindowReceiver.h"

namespace plat {
namespace {

// Enough for bursts of posts to a busy window before posters are told the queue is full.
constexpr int kListenBacklog = SOMAXCONN;

// Handles carry the owner's pid in their upper half; the lower half starts at a random point per process
// so that a handle kept from a dead process does not name a new window of a process that reused its pid.
WindowHandle newHandle() {
    static const uint32_t base = [] {
        std::random_device rd;
        return static_cast<uint32_t>(rd());
    }();
    static std::atomic<uint32_t> counter{0};
    uint32_t low = base + counter.fetch_add(1);
    return static_cast<WindowHandle>(::getpid()) << 32 | low;
}

// A listening socket at path; -1 when it cannot be made.
int listenAt(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The handle embeds our pid, so an entry of this name can only be left by a dead process.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

struct WindowEndpoint::Impl {
    std::mutex mutex;
    win::WindowRecord record;
    bool registered = false;
    std::shared_ptr<win::WindowReceiver> receiver;
};

WindowEndpoint::WindowEndpoint(std::string_view className, std::string_view title, bool visible)
    : d_(std::make_unique<Impl>()) {
    auto& r = d_->record;
    r.handle = newHandle();
    r.className = std::string(className);
    r.title = std::string(title);
    r.visible = visible;
    r.pid = static_cast<uint32_t>(::getpid());
    r.uid = static_cast<uint32_t>(::geteuid());
    r.startTime = win::processStartTime(r.pid);
    int fd = listenAt(win::socketPath(r.handle));
    if (fd < 0) return;
    d_->receiver = win::WindowReceiver::create(fd);
    r.sequence = win::nextSequence();
    if (!win::writeRecord(r)) {
        d_->receiver->close();
        ::unlink(win::socketPath(r.handle).c_str());
        return;
    }
    d_->registered = true;
}

WindowEndpoint::~WindowEndpoint() {
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (d_->registered) ::unlink(win::recordPath(d_->record.handle).c_str());
    if (d_->receiver) {
        d_->receiver->close();
        ::unlink(win::socketPath(d_->record.handle).c_str());
    }
}

WindowHandle WindowEndpoint::handle() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->registered ? d_->record.handle : 0;
}

void WindowEndpoint::setTitle(std::string_view title) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->record.title = std::string(title);
    if (d_->registered) win::writeRecord(d_->record);
}

void WindowEndpoint::setVisible(bool visible) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (d_->record.visible == visible) return;
    d_->record.visible = visible;
    if (d_->registered) win::writeRecord(d_->record);
}

bool WindowEndpoint::isVisible() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->record.visible;
}

void WindowEndpoint::setHandler(Handler handler) {
    if (d_->receiver) d_->receiver->setHandler(std::move(handler));
}

}  // namespace plat
