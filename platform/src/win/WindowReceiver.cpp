#include "win/WindowReceiver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QSocketNotifier>
#include <cerrno>

#include "win/WindowFrame.h"

namespace plat::win {
namespace {

// Windows refuses to queue more than this many posted messages for one thread; beyond it we drop.
constexpr size_t kMaxQueuedMessages = 10000;
// Posters that connected but have not written their message yet. A poster writes before it closes, so in
// practice a connection is complete when accepted; the bound only matters against a misbehaving peer.
constexpr size_t kMaxOpenConnections = 64;

// A notifier deleted from inside its own activation would pull the object out from under Qt's dispatch.
void retire(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

}  // namespace

struct WindowReceiver::Connection {
    int fd = -1;
    Frame bytes{};
    size_t have = 0;
    std::unique_ptr<QSocketNotifier> notifier;
};

std::shared_ptr<WindowReceiver> WindowReceiver::create(int listenFd) {
    std::shared_ptr<WindowReceiver> receiver(new WindowReceiver(listenFd));
    receiver->attachToEventLoop();
    return receiver;
}

WindowReceiver::WindowReceiver(int listenFd) : listenFd_(listenFd) {}

WindowReceiver::~WindowReceiver() {
    close();
}

void WindowReceiver::attachToEventLoop() {
    // Without an event dispatcher in this thread (no QCoreApplication yet) the window is still registered
    // and found; messages wait in the socket until a handler is set on a thread that has one.
    if (notifier_ || closed_ || !QAbstractEventDispatcher::instance()) return;
    notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    std::weak_ptr<WindowReceiver> weak = shared_from_this();
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [weak] {
        if (auto self = weak.lock()) self->acceptAll();
    });
}

void WindowReceiver::setHandler(WindowEndpoint::Handler handler) {
    handler_ = std::move(handler);
    attachToEventLoop();
    if (handler_ && !queue_.empty()) scheduleDelivery();
}

void WindowReceiver::close() {
    if (closed_) return;
    closed_ = true;
    retire(notifier_);
    for (auto& c : connections_) {
        retire(c->notifier);
        ::close(c->fd);
    }
    connections_.clear();
    queue_.clear();
    ::close(listenFd_);
    listenFd_ = -1;
}

void WindowReceiver::acceptAll() {
    if (closed_) return;
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;
        }
        ucred peer{};
        socklen_t len = sizeof peer;
        // The run folder already keeps other users out; this holds even if its mode was loosened.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        if (readFrom(*connection)) {
            ::close(fd);
            continue;
        }
        if (connections_.size() >= kMaxOpenConnections) dropConnection(connections_.front()->fd);
        connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        std::weak_ptr<WindowReceiver> weak = shared_from_this();
        QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, [weak, fd] {
            if (auto self = weak.lock()) self->onConnectionReadable(fd);
        });
        connections_.push_back(std::move(connection));
    }
    deliver();
}

bool WindowReceiver::readFrom(Connection& c) {
    for (;;) {
        ssize_t n = ::read(c.fd, c.bytes.data() + c.have, kFrameSize - c.have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n <= 0) return true;  // closed early (an aliveness probe) or failed: nothing to deliver
        c.have += static_cast<size_t>(n);
        if (c.have < kFrameSize) continue;
        WinMessage message;
        if (decodeFrame(c.bytes.data(), c.have, message) && queue_.size() < kMaxQueuedMessages) {
            queue_.push_back(message);
        }
        return true;
    }
}

void WindowReceiver::onConnectionReadable(int fd) {
    for (auto& c : connections_) {
        if (c->fd != fd) continue;
        if (readFrom(*c)) {
            dropConnection(fd);
            deliver();
        }
        return;
    }
}

void WindowReceiver::dropConnection(int fd) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if ((*it)->fd != fd) continue;
        retire((*it)->notifier);
        ::close(fd);
        connections_.erase(it);
        return;
    }
}

void WindowReceiver::deliver() {
    // The handler may run a nested event loop (a modal dialog) that delivers later messages, replace
    // itself, or destroy the window; each case leaves this loop consistent.
    auto self = shared_from_this();
    while (!closed_ && handler_ && !queue_.empty()) {
        WinMessage message = queue_.front();
        queue_.pop_front();
        // Should the handler enter a nested loop, this call lets that loop hand over the next message;
        // when the handler simply returns, this loop has already done so and the call finds nothing.
        if (!queue_.empty()) scheduleDelivery();
        WindowEndpoint::Handler handler = handler_;
        handler(message);
    }
}

void WindowReceiver::scheduleDelivery() {
    if (!notifier_ || deliveryScheduled_) return;
    deliveryScheduled_ = true;
    std::weak_ptr<WindowReceiver> weak = shared_from_this();
    QMetaObject::invokeMethod(
        notifier_.get(),
        [weak] {
            if (auto self = weak.lock()) {
                self->deliveryScheduled_ = false;
                self->deliver();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace plat::win
