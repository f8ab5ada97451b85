#pragma once
// The receiving side of a window: accepts posters on the listening socket, checks that each is of the same
// user, reads its one message and hands the messages to the handler on the thread that created the
// receiver (through that thread's Qt event loop), in the order the posters connected.
#include <deque>
#include <memory>
#include <string>

#include "plat/window.h"

class QSocketNotifier;
class QTimer;

namespace plat::win {

class WindowReceiver : public std::enable_shared_from_this<WindowReceiver> {
public:
    // Takes ownership of a listening, non-blocking socket.
    static std::shared_ptr<WindowReceiver> create(int listenFd);
    ~WindowReceiver();
    WindowReceiver(const WindowReceiver&) = delete;
    WindowReceiver& operator=(const WindowReceiver&) = delete;

    // Messages that came before a handler was set are kept and handed over once one is.
    void setHandler(WindowEndpoint::Handler handler);
    // Stops receiving and closes the socket. Safe to call from inside the handler.
    void close();

private:
    struct Connection;

    explicit WindowReceiver(int listenFd);
    void attachToEventLoop();
    void acceptAll();
    // Reads what the connection has; finishes it once its message is read or it turns out useless.
    void readFrom(Connection& connection);
    void finish(Connection& connection);
    void onConnectionReadable(const Connection* connection);
    void onStall();
    // Moves the messages of finished connections, in connection order, to the delivery queue.
    void collect();
    void deliver();
    void scheduleDelivery();

    int listenFd_;
    bool closed_ = false;
    bool deliveryScheduled_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> stallTimer_;
    std::deque<std::unique_ptr<Connection>> connections_;  // accepted, in order; the first may be unfinished
    std::deque<WinMessage> queue_;
    WindowEndpoint::Handler handler_;
};

}  // namespace plat::win
