/*
 * A small TCP client over a non-blocking IPv4 socket that behaves as if blocking, within a time
 * limit. Each TcpConnection call turns its timeout into a deadline and, whenever the socket would
 * block, polls with whatever time is left, so one call waits no longer than its timeout overall.
 * create must come before connect, sendAll or receive, which fail at once on a closed socket;
 * create closes any earlier socket first. Addresses travel as IPv4 values in network byte order,
 * as resolveIpv4 returns them and connect takes them.
 */
#include "tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds left, never negative, so once the deadline has passed poll gets 0 and returns
// at once instead of blocking.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the socket to become ready; false on time-out or error.
bool waitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        // 0 is the time-out; an error condition on the socket also counts as ready, and the next
        // call reports it.
        return n > 0;
    }
}

}  // namespace

std::optional<uint32_t> resolveIpv4(const std::string& host) {
    in_addr literal{};
    // A dotted literal needs no lookup; otherwise the first IPv4 result of getaddrinfo is taken.
    if (::inet_pton(AF_INET, host.c_str(), &literal) == 1) return literal.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    const uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
}

std::string localHostName() {
    char name[1024] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

bool TcpConnection::create() {
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    return fd_ >= 0;
}

bool TcpConnection::connect(uint32_t address, uint16_t port, int timeoutMs) {
    if (fd_ < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return true;
    // EINPROGRESS is the normal answer of a non-blocking connect; the socket turning writable ends
    // the wait, and SO_ERROR gives the outcome.
    if (errno != EINPROGRESS && errno != EINTR) return false;
    if (!waitReady(fd_, POLLOUT, deadline)) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool TcpConnection::sendAll(const std::string& data, int timeoutMs) {
    if (fd_ < 0) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
        const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(fd_, POLLOUT, deadline)) continue;
        return false;
    }
    return true;
}

long TcpConnection::receive(char* buffer, size_t capacity, int timeoutMs) {
    if (fd_ < 0) return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, capacity, 0);
        // 0 means the peer has closed the connection; -1 covers both errors and time-out.
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(fd_, POLLIN, deadline)) continue;
        return -1;
    }
}

void TcpConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace plat
