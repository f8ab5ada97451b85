/*
 * Implements SmtpMailer: the setters store the envelope, credentials and Base64-encoded parts,
 * message() assembles the MIME text from them, and send() runs one SMTP dialogue through a Session
 * that owns the connection and splits the byte stream into replies. Every step of send() either
 * stores a server reply in response_ or overwrites it with one of the fixed texts below, and a
 * refusal by the server ends with QUIT while the refusing reply stays the outcome.
 */
#include "SmtpMailer.h"

#include <locale.h>
#include <time.h>
#include <fstream>
#include <iterator>

#include "platform/tcp.h"

namespace {

constexpr const char* kOuterBoundary = "bounds=_NextP_0056wi_0_8_ty789432_tp";
constexpr const char* kInnerBoundary = "inner_jfd_0078hj_0_8_part_tp";
// Caps both the To header and the RCPT TO commands, so recipients past the first 100 are neither
// listed nor addressed.
constexpr size_t kMaxRecipients = 100;
constexpr size_t kGroupsPerLine = 19;  // 76 characters
// Bounds how much an unfinished reply may pile up before read() hands it over as it is.
constexpr size_t kMaxReply = 64 * 1024;
constexpr const char* kCrlf = "\r\n";

// The outcomes send() sets itself: the 451 texts before any connection exists, the 554 texts once
// the dialogue has started.
constexpr const char* kNoRecipient = "451 Requested action aborted: local error who am I mailing";
constexpr const char* kNoSender = "451 Requested action aborted: local error who am I";
constexpr const char* kNoServer = "451 Requested action aborted: local error no SMTP/name server/smtp server";
constexpr const char* kNoAddress = "451 Requested action aborted: local error in processing";
constexpr const char* kNoSocket = "451 Requested action aborted: socket function error";
constexpr const char* kConnectError = "554 Transaction failed: server connect error.";
constexpr const char* kGreetingError = "554 Transaction failed: server connect response error.";
constexpr const char* kEhloSend = "554 Transaction failed: EHLO send";
constexpr const char* kEhloReceipt = "554 Transaction failed: EHLO receipt";
constexpr const char* kNoEsmtp = "554 possibly trying to use AUTH without ESMTP server, ERROR!";
constexpr const char* kHeloSend = "554 Transaction failed: HELO send";
constexpr const char* kHeloReceipt = "554 Transaction failed: HELO receipt";
constexpr const char* kMailFromSend = "554 MAIL FROM sending error";
constexpr const char* kMailFromReceipt = "554 MAIL FROM receipt error";
constexpr const char* kRcptSend = "554 Transaction failed";
constexpr const char* kDataSend = "554 DATA send error";
constexpr const char* kDataReceipt = "554 DATA, server response error";
constexpr const char* kMessageError = "554 DATA, server response error (actual send)";
constexpr const char* kAuthUnsupported = "554 SmtpMailer only handles LOGIN or PLAIN authentication at present!";
constexpr const char* kAuthLoginSend = "554 send failure: \"auth LOGIN\"";
constexpr const char* kUsernameQuestion = "554 receive failure: waiting on username question!";
constexpr const char* kUsernameSend = "554 send failure: sending username";
constexpr const char* kPasswordQuestion = "554 receive failure: waiting on password question!";
constexpr const char* kPasswordSend = "554 send failure: sending password";
constexpr const char* kLoginResponse = "554 receive failure: waiting on auth login response!";
constexpr const char* kPlainSend = "554 send failure: sending login:plain authenication info";
constexpr const char* kPlainResponse = "554 receive failure: waiting on auth plain autheticated response!";

// The reply code; a reply shorter than three characters gives a shorter string, which never equals
// a code.
std::string codeOf(const std::string& reply) {
    return reply.substr(0, 3);
}

// ASCII-only upper case, so the capability search does not depend on the process's locale.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// "Date: ..." of the local time; the month's name in the C locale whatever the process's locale.
std::string dateLine() {
    const time_t now = ::time(nullptr);
    tm local{};
    // Any failure (local time, the C locale, or a line too long for the buffer, where strftime_l
    // returns 0) yields an empty string, and the message then has no Date header.
    if (!::localtime_r(&now, &local)) return std::string();
    locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    if (!c) return std::string();
    char buffer[127];
    const size_t n = ::strftime_l(buffer, sizeof buffer, "Date: %d %b %y %H:%M:%S %Z", &local, c);
    ::freelocale(c);
    return n ? std::string(buffer, n) + kCrlf : std::string();
}

}  // namespace

// One connection's dialogue. Replies are read up to their final line; bytes after it wait for the next read.
class SmtpMailer::Session {
public:
    // response_ refers to the mailer's own response, so readResponse() and fail() write the
    // outcome straight into it.
    Session(std::string& response, int ioTimeoutMs) : response_(response), ioTimeoutMs_(ioTimeoutMs) {}

    plat::TcpConnection connection;

    bool send(const std::string& text) { return connection.sendAll(text, ioTimeoutMs_); }

    // The next reply into `reply`; false when none arrives.
    bool read(std::string& reply) {
        // Each pass rescans pending_ from its start: "250-a\r\n250 b\r\n" yields both lines as one
        // reply, while "250-a\r\n" alone makes it receive more.
        for (;;) {
            size_t start = 0;
            while (start < pending_.size()) {
                const size_t end = pending_.find('\n', start);
                if (end == std::string::npos) break;
                // A line whose code is followed by anything but "-" ends the reply.
                if (end - start < 4 || pending_[start + 3] != '-') {
                    // The reply keeps its continuation lines and the final line's CR LF; anything
                    // after it stays pending.
                    reply = pending_.substr(0, end + 1);
                    pending_.erase(0, end + 1);
                    return true;
                }
                start = end + 1;
            }
            // No final line within 64 KiB: the whole accumulation is returned rather than growing
            // further.
            if (pending_.size() >= kMaxReply) {
                reply.swap(pending_);
                pending_.clear();
                return true;
            }
            char buffer[1024];
            const long n = connection.receive(buffer, sizeof buffer, ioTimeoutMs_);
            if (n <= 0) {
                // A peer that closes after an unterminated reply still said something.
                if (n == 0 && !pending_.empty()) {
                    reply.swap(pending_);
                    pending_.clear();
                    return true;
                }
                return false;
            }
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    // Reads a reply and makes it the response.
    bool readResponse() {
        std::string reply;
        // On failure response_ is left as it was; callers then put their own text there with
        // fail().
        if (!read(reply)) return false;
        response_ = reply;
        return true;
    }

    void quit() {
        // The QUIT reply goes into a throwaway string, so response() still holds the reply that
        // made send() stop.
        if (send("QUIT\r\n")) {
            std::string ignored;
            read(ignored);
        }
    }

    void fail(const char* text) { response_ = text; }

private:
    std::string& response_;
    int ioTimeoutMs_;
    std::string pending_;
};

SmtpMailer::SmtpMailer(const std::string& to, const std::string& from, const std::string& subject,
                       const std::string& plainText, const std::string& server, uint16_t port, bool useMxLookup)
    : from_(from), subject_(subject), plainText_(plainText), server_(server), port_(port), useMxLookup_(useMxLookup) {
    // An empty recipient leaves the list empty, and send() then stops with kNoRecipient before
    // resolving anything.
    if (!to.empty()) recipients_.push_back(to);
}

void SmtpMailer::setUsername(const std::string& name) {
    username_ = name;
    // The name is also the switch: a non-empty one turns AUTH on, an empty one turns it off again.
    authOn_ = !name.empty();
}

void SmtpMailer::setPassword(const std::string& password) {
    password_ = password;
}

void SmtpMailer::setAuthType(int type) {
    authType_ = type;
}

bool SmtpMailer::setServer(const std::string& server) {
    if (server.empty()) return false;
    server_ = server;
    return true;
}

bool SmtpMailer::setHtmlMessage(const std::string& html) {
    if (html.empty()) return false;
    // Encoded once here; message() inserts it unchanged.
    html_ = base64(html, true);
    return true;
}

bool SmtpMailer::attach(const std::string& path) {
    if (path.empty()) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // The whole file is read into memory; bad() catches a read error part-way, while reaching the
    // end of the file is not a failure.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return false;
    // The name is what follows the last '/', or the last '\' only when there is no '/':
    // "C:\dumps\a.dmp" gives "a.dmp" but "dir/sub\a.dmp" gives "sub\a.dmp".
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    attachments_.emplace_back(base64(bytes, true), name);
    return true;
}

void SmtpMailer::setTimeouts(int connectMs, int ioMs) {
    connectTimeoutMs_ = connectMs;
    ioTimeoutMs_ = ioMs;
}

std::string SmtpMailer::base64(const std::string& data, bool lineBreaks) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Room for four characters per three bytes, two per line break, and padding.
    out.reserve(data.size() / 3 * 4 + data.size() / 57 * 2 + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const size_t full = data.size() / 3;
    for (size_t g = 0; g < full; ++g, p += 3) {
        // Three bytes become a 24-bit number cut into four 6-bit indices; "abc" gives "YWJj".
        const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
        // The CR LF follows every 19th group, so an input of exactly 57 bytes ends with one and a
        // shorter input has none.
        if (lineBreaks && (g + 1) % kGroupsPerLine == 0) out += kCrlf;
    }
    const size_t rest = data.size() % 3;
    if (rest) {
        // One or two leftover bytes are zero-padded and the missing characters become "="; "abcd"
        // comes out as "YWJjZA==".
        const uint32_t v = (uint32_t{p[0]} << 16) | (rest == 2 ? uint32_t{p[1]} << 8 : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string SmtpMailer::contentTypeLine(const std::string& name) {
    // Only the last four characters count, so "jpeg" and "html" match without the dot and names
    // under four characters get the generic type.
    const std::string last = name.size() >= 4 ? name.substr(name.size() - 4) : std::string();
    if (last == ".gif") return "Content-Type: image/gif;\r\n";
    if (last == ".jpg" || last == "jpeg") return "Content-Type: image/jpg;\r\n";
    if (last == ".txt") return "Content-Type: plain/txt;\r\n";
    if (last == ".bmp") return "Content-Type: image/bmp;\r\n";
    if (last == ".htm" || last == "html") return "Content-Type: plain/htm;\r\n";
    if (last == ".png") return "Content-Type: image/png;\r\n";
    if (last == ".exe") return "Content-Type: application/X-exectype-1;\r\n";
    return "Content-Type: application/X-other-1;\r\n";
}

std::string SmtpMailer::message() const {
    const std::string outer = kOuterBoundary;
    const std::string inner = kInnerBoundary;
    const bool hasHtml = !html_.empty();
    // Without HTML or attachments the message is plain headers and text with no MIME structure.
    const bool mime = hasHtml || !attachments_.empty();
    std::string m = "From: " + from_ + "\r\nReply-To: " + from_ + kCrlf;
    if (!recipients_.empty()) {
        m += "To: ";
        for (size_t i = 0; i < recipients_.size() && i < kMaxRecipients; ++i) {
            if (i) m += ",\r\n ";
            m += recipients_[i];
        }
        m += kCrlf;
    }
    if (mime) m += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"" + outer + "\"\r\n";
    m += dateLine();
    m += "Subject: " + subject_ + "\r\n\r\n";
    if (mime) {
        // The outer multipart/mixed holds either a multipart/alternative of plain and HTML or the
        // plain part directly, followed by the attachments.
        m += "This is a MIME encapsulated message\r\n\r\n--" + outer + kCrlf;
        if (hasHtml) {
            m += "Content-Type: multipart/alternative;\r\n\tboundary=\"" + inner + "\"\r\n\r\n\r\n--" + inner + kCrlf;
        }
        m += "Content-type: text/plain; charset=iso-8859-1\r\nContent-transfer-encoding: 7BIT\r\n\r\n" + plainText_;
        if (hasHtml) {
            m += "\r\n\r\n--" + inner + kCrlf;
            m += "Content-type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: base64\r\n\r\n";
            m += html_ + "\r\n\r\n--" + inner + "--\r\n";
            // The outer boundary gets its closing "--" exactly once: here when HTML comes without
            // attachments, otherwise after the last attachment.
            m += attachments_.empty() ? "\r\n--" + outer + "--\r\n" : "\r\n--" + outer + kCrlf;
        } else {
            m += "\r\n\r\n--" + outer + kCrlf;
        }
        for (size_t i = 0; i < attachments_.size(); ++i) {
            const auto& [data, name] = attachments_[i];
            m += contentTypeLine(name) + "\tname=\"" + name + "\"\r\n";
            m += "Content-Transfer-Encoding: base64\r\n";
            m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
            m += data + "\r\n\r\n--" + outer + (i + 1 == attachments_.size() ? "--\r\n" : kCrlf);
        }
    } else {
        m += plainText_;
    }
    return m;
}

void SmtpMailer::send() {
    response_.clear();
    // The checks run in this order, so a mailer missing several items reports only the first.
    if (recipients_.empty()) return void(response_ = kNoRecipient);
    if (from_.empty()) return void(response_ = kNoSender);
    if (server_.empty()) return void(response_ = kNoServer);

    // The server is always used as given: no mail-exchanger look-up in this client.
    const auto address = plat::resolveIpv4(server_);
    if (!address) return void(response_ = kNoAddress);

    Session s(response_, ioTimeoutMs_);
    if (!s.connection.create()) return s.fail(kNoSocket);
    // The message plus the line holding a single dot that ends DATA.
    const std::string body = message() + "\r\n.\r\n";

    if (!s.connection.connect(*address, port_, connectTimeoutMs_)) return s.fail(kConnectError);
    if (!s.readResponse()) return s.fail(kGreetingError);

    std::string host = plat::localHostName();
    if (host.empty()) host = "localhost";
    if (!s.send("EHLO " + host + kCrlf)) return s.fail(kEhloSend);
    std::string ehlo;
    // The EHLO reply is kept in its own string because the AUTH step later searches it for the
    // chosen method.
    if (!s.read(ehlo)) return s.fail(kEhloReceipt);
    response_ = ehlo;
    // Without a 250 to EHLO, send() stops with kNoEsmtp when AUTH is on; otherwise HELO is tried,
    // and a non-250 HELO ends with QUIT and that reply as the outcome.
    if (codeOf(ehlo) != "250") {
        if (authOn_) return s.fail(kNoEsmtp);
        if (!s.send("HELO " + host + kCrlf)) return s.fail(kHeloSend);
        if (!s.readResponse()) return s.fail(kHeloReceipt);
        if (codeOf(response_) != "250") return s.quit();
    }

    if (authOn_) {
        const auto authenticated = [&]() -> bool {
            if (username_.empty()) {
                s.quit();
                return false;
            }
            if (authType_ != kAuthLogin && authType_ != kAuthPlain) {
                s.fail(kAuthUnsupported);
                s.quit();
                return false;
            }
            const std::string method = authType_ == kAuthLogin ? "LOGIN" : "PLAIN";
            // The search covers the whole EHLO reply case-insensitively, so "PLAIN" anywhere in it
            // counts as support.
            if (upper(ehlo).find(method) == std::string::npos) {
                s.fail(kAuthUnsupported);
                s.quit();
                return false;
            }
            if (authType_ == kAuthLogin) {
                // Each failure here returns false from the lambda after fail() sets the text; the
                // comma operator carries both.
                if (!s.send("auth LOGIN\r\n")) return s.fail(kAuthLoginSend), false;
                if (!s.readResponse()) return s.fail(kUsernameQuestion), false;
                // Each server prompt must begin with these exact 16 characters; any other reply
                // ends with QUIT and stays the outcome.
                if (response_.compare(0, 16, "334 VXNlcm5hbWU6") != 0) return s.quit(), false;
                // Credentials are encoded without line breaks so each fits on one command line.
                if (!s.send(base64(username_, false) + kCrlf)) return s.fail(kUsernameSend), false;
                if (!s.readResponse()) return s.fail(kPasswordQuestion), false;
                if (response_.compare(0, 16, "334 UGFzc3dvcmQ6") != 0) return s.quit(), false;
                if (!s.send(base64(password_, false) + kCrlf)) return s.fail(kPasswordSend), false;
                if (!s.readResponse()) return s.fail(kLoginResponse), false;
            } else {
                // The PLAIN credentials are the user name twice and the password, separated by NUL
                // bytes and sent as one Base64 token; user "a" with password "b" becomes
                // "YQBhAGI=".
                std::string credentials = username_;
                credentials += '\0';
                credentials += username_;
                credentials += '\0';
                credentials += password_;
                if (!s.send("auth plain " + base64(credentials, false) + kCrlf)) return s.fail(kPlainSend), false;
                if (!s.readResponse()) return s.fail(kPlainResponse), false;
            }
            // Only 235 counts as logged in; any other final reply ends with QUIT.
            if (codeOf(response_) == "235") return true;
            s.quit();
            return false;
        };
        if (!authenticated()) return;
    }

    if (!s.send("MAIL FROM:<" + from_ + ">\r\n")) return s.fail(kMailFromSend);
    if (!s.readResponse()) return s.fail(kMailFromReceipt);
    // A refused sender ends with QUIT, the refusing reply being the outcome.
    if (codeOf(response_) != "250") return s.quit();

    // A failed RCPT send sets the error text and moves on; replies are read but their codes are
    // not checked, so the dialogue goes on to DATA.
    for (size_t i = 0; i < recipients_.size() && i < kMaxRecipients; ++i) {
        if (!s.send("RCPT TO: <" + recipients_[i] + ">\r\n")) {
            s.fail(kRcptSend);
            continue;
        }
        s.readResponse();
    }

    if (!s.send("DATA\r\n")) return s.fail(kDataSend);
    if (!s.readResponse()) return s.fail(kDataReceipt);
    // DATA must be answered with 354 before the message may go.
    if (codeOf(response_) != "354") return s.quit();

    // The reply to the message is the outcome send() leaves in response().
    if (!s.send(body) || !s.readResponse()) return s.fail(kMessageError);
    // Delivered or refused, the QUIT reply is not the outcome.
    s.quit();
}
