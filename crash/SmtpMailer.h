#pragma once
// The client's own small, blocking SMTP client: builds one MIME message in memory (headers, a plain-text
// part, an HTML part, attachments), connects to one mail server, optionally logs in with AUTH LOGIN or AUTH
// PLAIN and delivers the message in one transaction. It never throws: its outcome is the response text,
// the server's last reply or a text of its own starting with an SMTP-style code.
//
// Every step waits a bounded time (connect, send, receive), so a silent server cannot hold the caller, and
// a reply is read up to its final line however the network splits it. The socket is closed on every path.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class SmtpMailer {
public:
    static constexpr int kAuthLogin = 1;
    static constexpr int kAuthPlain = 2;
    static constexpr int kDefaultTimeoutMs = 30000;

    SmtpMailer(const std::string& to, const std::string& from, const std::string& subject, const std::string& plainText,
               const std::string& server, uint16_t port, bool useMxLookup);

    // Authentication is on exactly when the user name is not empty.
    void setUsername(const std::string& name);
    void setPassword(const std::string& password);
    // kAuthLogin or kAuthPlain; any other value makes authentication fail.
    void setAuthType(int type);
    // false and no change for an empty text.
    bool setServer(const std::string& server);
    // false for an empty text; else stored Base64-encoded with line breaks.
    bool setHtmlMessage(const std::string& html);
    // false for an empty path or a file that cannot be read; else its bytes are stored Base64-encoded with
    // line breaks under the file's name.
    bool attach(const std::string& path);
    // Limits for connecting and for each send and receive.
    void setTimeouts(int connectMs, int ioMs);

    // Runs the SMTP dialogue; the outcome is in response().
    void send();
    const std::string& response() const { return response_; }

    // The message as send() transmits it after DATA, without its closing "\r\n.\r\n".
    std::string message() const;

    // Base64 (standard alphabet, "=" padding); with line breaks, CR LF after every 76 characters.
    static std::string base64(const std::string& data, bool lineBreaks);
    // The content-type line of an attachment, by the last four characters of its name (case-sensitive).
    static std::string contentTypeLine(const std::string& name);

private:
    class Session;

    int authType_ = kAuthLogin;
    std::vector<std::string> recipients_;
    std::string from_;
    std::string subject_;
    std::string plainText_;
    std::string html_;                                              // Base64 with line breaks
    std::vector<std::pair<std::string, std::string>> attachments_;  // Base64 data, name
    std::string server_;
    uint16_t port_ = 25;
    bool useMxLookup_ = false;
    bool authOn_ = false;
    std::string username_;
    std::string password_;
    std::string response_;
    int connectTimeoutMs_ = kDefaultTimeoutMs;
    int ioTimeoutMs_ = kDefaultTimeoutMs;
};
