// SMTP replies as the crash report's mailer reads them. A scripted peer on the loopback interface answers
// the mailer with the input: the first byte chooses the login (none, AUTH LOGIN, AUTH PLAIN), then come the
// replies, each a piece whose length two bytes give; the greeting is sent on connecting and each further
// reply once the mailer has sent a whole line (or has sent nothing for a moment). When the replies run out the peer
// closes. The mailer must end the dialogue by itself, with a non-empty outcome, and close its side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "SmtpMailer.h"

namespace {

int gListener = -1;
uint16_t gPort = 0;

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// Answers one connection with the replies; true when the mailer closed its side before the peer gave up.
bool servePeer(const std::vector<std::string>& replies) {
    if (!waitReadable(gListener, 10000)) return false;
    const int fd = ::accept(gListener, nullptr, nullptr);
    if (fd < 0) return false;
    bool closedByMailer = false;
    std::string received;
    for (size_t i = 0; i < replies.size(); ++i) {
        if (i > 0) {
            // The next line the mailer sends; a mailer that waits for the rest of a reply sends none, and the
            // peer then goes on after a short while.
            for (;;) {
                if (!waitReadable(fd, 20)) break;
                char buffer[4096];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    closedByMailer = true;
                    break;
                }
                received.assign(buffer, static_cast<size_t>(n));
                if (received.size() >= 2 && received.compare(received.size() - 2, 2, "\r\n") == 0) break;
            }
            if (closedByMailer) break;
        }
        if (::send(fd, replies[i].data(), replies[i].size(), MSG_NOSIGNAL) < 0) break;
    }
    if (!closedByMailer) {
        // Whatever else the mailer sends until it closes.
        ::shutdown(fd, SHUT_WR);
        char buffer[4096];
        while (waitReadable(fd, 10000) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        closedByMailer = true;
    }
    ::close(fd);
    return closedByMailer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gListener = ::socket(AF_INET, SOCK_STREAM, 0);
    FUZZ_CHECK(gListener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(::bind(gListener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    FUZZ_CHECK(::listen(gListener, 4) == 0);
    socklen_t length = sizeof address;
    FUZZ_CHECK(::getsockname(gListener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    gPort = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::Input in(data, size);
    const int login = in.byte() % 3;
    std::vector<std::string> replies;
    while (!in.empty() && replies.size() < 64) {
        const std::string reply(in.longPiece());
        if (!reply.empty()) replies.push_back(reply);
    }

    bool closed = false;
    std::thread peer([&] { closed = servePeer(replies); });
    SmtpMailer mailer("to@example.test", "from@example.test", "report", "text", "127.0.0.1", gPort, false);
    if (login != 0) {
        mailer.setUsername("user@example.test");
        mailer.setPassword("pw");
        mailer.setAuthType(login == 1 ? SmtpMailer::kAuthLogin : SmtpMailer::kAuthPlain);
    }
    mailer.setHtmlMessage("<p>report</p>");
    // The peer always answers or closes at once: these limits are never reached by a mailer that works.
    mailer.setTimeouts(5000, 5000);
    mailer.send();
    peer.join();
    FUZZ_CHECK(!mailer.response().empty());
    FUZZ_CHECK(closed);
    return 0;
}
