/*
 * Runs a scripted SMTP peer on a loopback socket with a background thread. The constructor binds a
 * free port and starts serve, which accepts one client, sends the greeting, cuts the incoming
 * bytes into commands and answers each with the next scripted reply. commands_ is shared with the
 * test thread under mutex_, while stop_ and closed_ are atomics read across the threads. The
 * destructor sets stop_ and then joins the thread.
 */
#include "ScriptedSmtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

bool sendText(int fd, const std::string& text) {
    // MSG_NOSIGNAL makes a peer that has closed produce an error instead of SIGPIPE. The result is
    // true only when every byte went out in one call.
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

}  // namespace

ScriptedSmtpServer::ScriptedSmtpServer(Reply greeting, std::vector<Reply> replies) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0 so the kernel picks a free one, which getsockname then reads back.
    // port_ stays 0 if any step fails.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listenFd_, 1) == 0 &&
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
    thread_ = std::thread(&ScriptedSmtpServer::serve, this, std::move(greeting), std::move(replies));
}

ScriptedSmtpServer::~ScriptedSmtpServer() {
    // Setting stop_ makes every poll loop in serve return within about 20 ms, so the join cannot
    // hang on a silent client.
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
}

std::vector<std::string> ScriptedSmtpServer::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::string ScriptedSmtpServer::allReceived() const {
    std::string all;
    for (const auto& c : commands()) all += c;
    return all;
}

void ScriptedSmtpServer::serve(Reply greeting, std::vector<Reply> replies) {
    // Polls in short steps so that the destructor can always end the thread.
    const auto readable = [this](int fd) {
        // Polls in 20 ms steps until the descriptor has data or stop_ is set.
        for (;;) {
            if (stop_) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
    };
    if (!readable(listenFd_)) return;
    // Only this one connection is ever accepted; the listening socket stays open until the
    // destructor.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const auto sendReply = [&](const Reply& reply) {
        for (size_t i = 0; i < reply.size(); ++i) {
            // Pieces apart in time, so that they arrive as separate reads.
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sendText(fd, reply[i]);
        }
    };
    sendReply(greeting);
    size_t next = 0;
    bool inMessage = false;
    std::string pending;
    while (readable(fd)) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A recv result of 0 means the client closed its end; tests wait on closed_ for this.
        if (n <= 0) {
            closed_ = true;
            break;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (;;) {
            // In data mode after a 354 reply, a command runs to CRLF.CRLF; otherwise it runs to
            // the first CRLF. For example, "MAIL FROM:<a>\r\nRCPT" yields the MAIL line and keeps
            // "RCPT" pending.
            const std::string end = inMessage ? "\r\n.\r\n" : "\r\n";
            const size_t at = pending.find(end);
            if (at == std::string::npos) break;
            std::string command = pending.substr(0, at + end.size());
            pending.erase(0, at + end.size());
            {
                std::lock_guard<std::mutex> lock(mutex_);
                commands_.push_back(command);
            }
            // A finished command ends data mode unless the reply it gets starts with 354.
            inMessage = false;
            // Once the script is used up, commands are still recorded but no longer answered.
            if (next < replies.size()) {
                const Reply& reply = replies[next++];
                inMessage = !reply.empty() && reply.front().rfind("354", 0) == 0;
                sendReply(reply);
            }
        }
    }
    ::close(fd);
}
