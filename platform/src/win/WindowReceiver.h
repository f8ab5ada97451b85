#pragma once
// The receiving side of a window: accepts posters on the listening socket, checks that each is of the same
// user, reads its one message and hands the messages to the handler in arrival order on the thread that
// created the receiver (through that thread's Qt event loop).
#include <deque>
#include <memory>
#include <string>

#include "plat/window.h"

class QSocketNotifier;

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
    // Reads what the connection has; true when it is finished (message taken or connection useless).
    bool readFrom(Connection& connection);
    void onConnectionReadable(int fd);
    void dropConnection(int fd);
    void deliver();
    void scheduleDelivery();

    int listenFd_;
    bool closed_ = false;
    bool deliveryScheduled_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::deque<std::unique_ptr<Connection>> connections_;
    std::deque<WinMessage> queue_;
    WindowEndpoint::Handler handler_;
};

}  // namespace plat::win
