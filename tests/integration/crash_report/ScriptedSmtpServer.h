#pragma once
// A one-connection SMTP server on 127.0.0.1 that answers from a script, for the replies a real server does
// not give on demand. It sends the greeting, then answers each command the client sends (a line, or the
// message after a 354) with the next reply of the script; each reply is a list of pieces sent apart, so a
// reply can arrive split. When the script is used up it answers nothing more and waits for the client to
// close the connection.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedSmtpServer {
public:
    using Reply = std::vector<std::string>;

    ScriptedSmtpServer(Reply greeting, std::vector<Reply> replies);
    ~ScriptedSmtpServer();

    int port() const { return port_; }
    // The commands received so far, each with its line end (the message as one piece).
    std::vector<std::string> commands() const;
    std::string allReceived() const;
    // The client closed its end.
    bool clientClosed() const { return closed_; }

private:
    void serve(Reply greeting, std::vector<Reply> replies);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> closed_{false};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::thread thread_;
};
