#include "win/WindowReceiver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>

#include "win/WindowFrame.h"

namespace plat::win {
namespace {

using Clock = std::chrono::steady_clock;

// Windows refuses to queue more than this many posted messages for one thread; beyond it we drop.
constexpr size_t kMaxQueuedMessages = 10000;
// Connections accepted but not yet handed over. Only a peer that connects and never writes keeps one open.
constexpr size_t kMaxOpenConnections = 64;
// A poster writes its message right after connecting. The receiver may accept in between, and then holds
// back later messages until this one is read, so that one poster's messages keep their order. A peer that
// stays silent this long is given up, so that it cannot hold back the messages behind it for good.
constexpr std::chrono::milliseconds kStallLimit{2000};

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
    bool finished = false;
    bool hasMessage = false;
    WinMessage message;
    Clock::time_point accepted = Clock::now();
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
    std::weak_ptr<WindowReceiver> weak = shared_from_this();
    notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [weak] {
        if (auto self = weak.lock()) self->acceptAll();
    });
    stallTimer_ = std::make_unique<QTimer>();
    stallTimer_->setSingleShot(true);
    QObject::connect(stallTimer_.get(), &QTimer::timeout, [weak] {
        if (auto self = weak.lock()) self->onStall();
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
    if (stallTimer_) {
        stallTimer_->stop();
        stallTimer_.release()->deleteLater();
    }
    for (auto& c : connections_) finish(*c);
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
        if (connections_.size() >= kMaxOpenConnections) {
            finish(*connections_.front());
            collect();
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        readFrom(*connection);
        if (!connection->finished) {
            connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            std::weak_ptr<WindowReceiver> weak = shared_from_this();
            const Connection* key = connection.get();
            QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, [weak, key] {
                if (auto self = weak.lock()) self->onConnectionReadable(key);
            });
        }
        connections_.push_back(std::move(connection));
    }
    collect();
    deliver();
}

void WindowReceiver::readFrom(Connection& c) {
    while (!c.finished) {
        ssize_t n = ::read(c.fd, c.bytes.data() + c.have, kFrameSize - c.have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n > 0) c.have += static_cast<size_t>(n);
        if (n > 0 && c.have < kFrameSize) continue;
        // A whole frame, or a connection closed early (an aliveness probe) or failed.
        c.hasMessage = c.have == kFrameSize && decodeFrame(c.bytes.data(), c.have, c.message);
        finish(c);
    }
}

void WindowReceiver::finish(Connection& c) {
    retire(c.notifier);
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    c.finished = true;
}

void WindowReceiver::onConnectionReadable(const Connection* connection) {
    for (auto& c : connections_) {
        if (c.get() != connection) continue;
        readFrom(*c);
        if (c->finished) {
            collect();
            deliver();
        }
        return;
    }
}

void WindowReceiver::onStall() {
    if (connections_.empty()) return;
    Connection& head = *connections_.front();
    if (Clock::now() - head.accepted >= kStallLimit) finish(head);
    collect();
    deliver();
}

void WindowReceiver::collect() {
    while (!connections_.empty() && connections_.front()->finished) {
        const Connection& c = *connections_.front();
        if (c.hasMessage && queue_.size() < kMaxQueuedMessages) queue_.push_back(c.message);
        connections_.pop_front();
    }
    if (connections_.empty() || !stallTimer_) return;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - connections_.front()->accepted);
    stallTimer_->start(static_cast<int>(std::max(kStallLimit - waited, std::chrono::milliseconds(0)).count()));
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
