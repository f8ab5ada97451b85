#pragma once
// A blocking TCP connection over IPv4 with a time limit on every step, for the client's mail sender.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace plat {

// A dotted IPv4 address as it stands, else the first IPv4 address of the host name; nothing when the name
// does not resolve. In network byte order.
std::optional<uint32_t> resolveIpv4(const std::string& host);

// The local host name, empty when it cannot be read.
std::string localHostName();

class TcpConnection {
public:
    TcpConnection() = default;
    ~TcpConnection() { close(); }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool create();
    bool connect(uint32_t address, uint16_t port, int timeoutMs);
    // The whole text, or false when the peer stops taking it within the time.
    bool sendAll(const std::string& data, int timeoutMs);
    // Waits up to the time for bytes: their count, 0 when the peer closed, -1 on error or time-out.
    long receive(char* buffer, size_t capacity, int timeoutMs);
    void close();
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace plat
