// The mailer's encoding and message layout byte for byte, its dialogue against a real SMTP server with
// login, and the odd replies of a scripted server.
#include <gtest/gtest.h>

#include <QByteArray>
#include <regex>
#include <string>

#include "CrashTestSupport.h"
#include "ProcessRunner.h"
#include "ScriptedSmtpServer.h"
#include "SmtpMailer.h"

namespace {

using Reply = ScriptedSmtpServer::Reply;

// Builds a repeatable byte pattern that covers many byte values, using (i*37+11)&0xff. For
// example, i=0 gives 11, i=1 gives 48, and i=7 gives 270&0xff, which is 14.
std::string bytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 37 + 11) & 0xff);
    return s;
}

// Qt's encoding has no line breaks. The expected strings are built by cutting it where the mailer
// must break lines.
std::string qtBase64(const std::string& data) {
    return QByteArray(data.data(), static_cast<int>(data.size())).toBase64().toStdString();
}

// The Date line is the one part that depends on the clock.
std::string withoutDate(const std::string& message) {
    // Matches a Date header with a two-digit day, a three-letter month, a two-digit year, a time
    // and the rest of the line. The match and its CRLF become "<DATE>", which is why the expected
    // texts put <DATE> right before Subject.
    static const std::regex date(R"(Date: \d\d [A-Z][a-z][a-z] \d\d \d\d:\d\d:\d\d [^\r\n]*\r\n)");
    return std::regex_replace(message, date, "<DATE>");
}

// With breaks on, 57 input bytes make one 76-character line (57/3*4). A CRLF follows each full
// line but never the last partial one.
TEST(SmtpBase64, GroupsPaddingAndLineBreaks) {
    EXPECT_EQ("", SmtpMailer::base64("", true));
    EXPECT_EQ("Zg==", SmtpMailer::base64("f", true));
    EXPECT_EQ("Zm8=", SmtpMailer::base64("fo", true));
    EXPECT_EQ("Zm9v", SmtpMailer::base64("foo", true));

    // Asserting the length makes sure the substr offsets below line up with a line boundary.
    const std::string line57 = qtBase64(bytes(57));
    ASSERT_EQ(76u, line57.size());
    // 57 bytes: one full line and its break.
    EXPECT_EQ(line57 + "\r\n", SmtpMailer::base64(bytes(57), true));
    // 58 bytes: that line, then the last byte's two characters and "==" with no break after them.
    const std::string all58 = qtBase64(bytes(58));
    // 58 bytes give 20 groups, so 80 characters: 76, then CRLF, then the last 4 characters. One
    // byte is left after 57, so those 4 end in two padding characters.
    EXPECT_EQ(all58.substr(0, 76) + "\r\n" + all58.substr(76), SmtpMailer::base64(bytes(58), true));
    EXPECT_EQ("==", all58.substr(78));
    // Without breaks, one line.
    EXPECT_EQ(all58, SmtpMailer::base64(bytes(58), false));
    // 120 bytes give 160 characters: two full lines of 76 (152), then 8 characters from the last 6
    // bytes, with no padding and no break after.
    const std::string all120 = qtBase64(bytes(120));
    EXPECT_EQ(all120.substr(0, 76) + "\r\n" + all120.substr(76, 76) + "\r\n" + all120.substr(152),
              SmtpMailer::base64(bytes(120), true));
}

// Only the exact last four characters count. So ".jpeg" and ".html" still map to jpg and htm,
// while "a.JPG", the dump name and the bare "gif" get the X-other-1 type.
TEST(SmtpMessage, AttachmentTypeByTheNamesLastFourCharactersCaseSensitive) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.gif", "image/gif;"},
        {"a.jpg", "image/jpg;"},
        {"a.jpeg", "image/jpg;"},
        {"a.txt", "plain/txt;"},
        {"a.bmp", "image/bmp;"},
        {"a.htm", "plain/htm;"},
        {"a.html", "plain/htm;"},
        {"a.png", "image/png;"},
        {"a.exe", "application/X-exectype-1;"},
        {"a.JPG", "application/X-other-1;"},
        {"QRTClient_Zelk.dmp", "application/X-other-1;"},
        {"gif", "application/X-other-1;"},
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(std::string("Content-Type: ") + type + "\r\n", SmtpMailer::contentTypeLine(name)) << name;
    }
}

TEST(SmtpMessage, PlainMessageWithoutHtmlOrAttachment) {
    SmtpMailer mailer("to@x", "from@x", "Subj", "plain body", "127.0.0.1", 25, false);
    // An empty HTML text and an empty or missing attachment path are refused. The message
    // therefore stays a single plain part with no MIME headers.
    EXPECT_FALSE(mailer.setHtmlMessage(""));
    EXPECT_FALSE(mailer.attach(""));
    EXPECT_FALSE(mailer.attach("/no/such/file"));
    EXPECT_EQ("From: from@x\r\nReply-To: from@x\r\nTo: to@x\r\n<DATE>Subject: Subj\r\n\r\nplain body",
              withoutDate(mailer.message()));
}

TEST(SmtpMessage, HtmlAndAttachmentLayout) {
    // The attachment's contents only need to round-trip through base64; its name alone decides the
    // content type.
    const std::string dir = crashtest::makeTempDir();
    crashtest::writeFile(dir + "/QRTClient_Zelk.dmp", "MDMP-bytes");
    SmtpMailer mailer("to@x", "from@x", "S", "", "127.0.0.1", 25, false);
    ASSERT_TRUE(mailer.setHtmlMessage("SVNRevision:2442<br>abc"));
    ASSERT_TRUE(mailer.attach(dir + "/QRTClient_Zelk.dmp"));
    // These are the mailer's fixed boundary strings. The outer value includes the "bounds=" prefix
    // exactly as written.
    const std::string outer = "bounds=_NextP_0056wi_0_8_ty789432_tp";
    const std::string inner = "inner_jfd_0078hj_0_8_part_tp";
    // Expected layout: the headers, then an outer multipart/mixed part. Its first part is an inner
    // multipart/alternative holding the empty 7BIT plain body and the base64 HTML, closed with the
    // inner boundary and "--". Then comes the attachment part, and finally the outer closing
    // boundary.
    const std::string expected =
        "From: from@x\r\nReply-To: from@x\r\nTo: to@x\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"" +
        outer +
        "\"\r\n"
        "<DATE>Subject: S\r\n\r\n"
        "This is a MIME encapsulated message\r\n\r\n--" +
        outer +
        "\r\n"
        "Content-Type: multipart/alternative;\r\n\tboundary=\"" +
        inner + "\"\r\n\r\n\r\n--" + inner +
        "\r\n"
        "Content-type: text/plain; charset=iso-8859-1\r\nContent-transfer-encoding: 7BIT\r\n\r\n"
        "\r\n\r\n--" +
        inner +
        "\r\n"
        "Content-type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        qtBase64("SVNRevision:2442<br>abc") + "\r\n\r\n--" + inner +
        "--\r\n"
        "\r\n--" +
        outer +
        "\r\n"
        "Content-Type: application/X-other-1;\r\n\tname=\"QRTClient_Zelk.dmp\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"QRTClient_Zelk.dmp\"\r\n\r\n" +
        qtBase64("MDMP-bytes") + "\r\n\r\n--" + outer + "--\r\n";
    // The Date line depends on the clock, so it is masked before the byte-for-byte comparison.
    EXPECT_EQ(expected, withoutDate(mailer.message()));

    // HTML alone closes the outer part at once; an attachment alone follows the plain part directly.
    SmtpMailer htmlOnly("to@x", "from@x", "S", "", "127.0.0.1", 25, false);
    htmlOnly.setHtmlMessage("x");
    // With HTML and no attachment, the inner closing boundary is followed directly by the outer
    // closing one.
    EXPECT_NE(std::string::npos, htmlOnly.message().find("--" + inner + "--\r\n\r\n--" + outer + "--\r\n"));
    SmtpMailer attachmentOnly("to@x", "from@x", "S", "", "127.0.0.1", 25, false);
    attachmentOnly.attach(dir + "/QRTClient_Zelk.dmp");
    const std::string m = attachmentOnly.message();
    EXPECT_EQ(std::string::npos, m.find(inner));
    // With no HTML, there is no inner part at all. The plain part's empty body and blank lines
    // lead straight into the attachment part.
    EXPECT_NE(std::string::npos, m.find("7BIT\r\n\r\n\r\n\r\n--" + outer + "\r\nContent-Type: application/X-other-1;"));
}

TEST(SmtpDialogue, LocalProblemsBeforeAnyConnection) {
    // Each call makes a fresh mailer, sends once and returns the final response text.
    const auto outcome = [](const std::string& to, const std::string& from, const std::string& server) {
        SmtpMailer mailer(to, from, "S", "", server, 25, false);
        mailer.send();
        return mailer.response();
    };
    // Checks take effect in order: empty recipient, then empty sender, then empty server name,
    // then a name that cannot resolve. The ".invalid" domain is reserved and never resolves.
    EXPECT_EQ("451 Requested action aborted: local error who am I mailing", outcome("", "f@x", "127.0.0.1"));
    EXPECT_EQ("451 Requested action aborted: local error who am I", outcome("t@x", "", "127.0.0.1"));
    EXPECT_EQ("451 Requested action aborted: local error no SMTP/name server/smtp server", outcome("t@x", "f@x", ""));
    EXPECT_EQ("451 Requested action aborted: local error in processing", outcome("t@x", "f@x", "no-such-host.invalid"));

    // A port nobody listens on.
    int closedPort = 0;
    {
        // The scripted server binds a port and is destroyed at the end of the scope, so that port
        // is then closed. Its thread returns through stop_ without ever accepting.
        ScriptedSmtpServer gone({}, {});
        closedPort = gone.port();
    }
    SmtpMailer refused("t@x", "f@x", "S", "", "127.0.0.1", static_cast<uint16_t>(closedPort), false);
    refused.send();
    EXPECT_EQ("554 Transaction failed: server connect error.", refused.response());
}

// Supplies the one login the Python server is started with.
class RealServerTest : public ::testing::Test {
protected:
    static constexpr const char* kUser = "crash@example.test";
    static constexpr const char* kPassword = "s3cret-Pw";
};

TEST_F(RealServerTest, DeliversWithLoginAndPlain) {
    crashtest::SmtpServer server(kUser, kPassword);
    ASSERT_TRUE(server.ready());
    int n = 0;
    // Both login types run against one server. n follows the mail files, so the second round reads
    // 1.json.
    for (int type : {SmtpMailer::kAuthLogin, SmtpMailer::kAuthPlain}) {
        SmtpMailer mailer(kUser, kUser, "Report " + std::to_string(type), "", "127.0.0.1",
                          static_cast<uint16_t>(server.port()), false);
        mailer.setUsername(kUser);
        mailer.setPassword(kPassword);
        mailer.setAuthType(type);
        // Long enough for several encoded lines.
        const std::string html = "SVNRevision:2442<br>" + std::string(200, 'z');
        // The 200 extra characters make the base64 HTML span several 76-character lines, which the
        // server's parser has to join again.
        mailer.setHtmlMessage(html);
        mailer.setTimeouts(20000, 20000);
        mailer.send();
        // The delivery's own reply, not the one to QUIT.
        EXPECT_EQ("250 Message accepted for delivery\r\n", mailer.response()) << type;
        // The fields compared are those the server script writes into each JSON file; login holds
        // the name the client logged in with.
        const Json::Value mail = server.mail(n++);
        ASSERT_TRUE(mail.isObject());
        EXPECT_EQ(kUser, mail["login"].asString());
        EXPECT_EQ(kUser, mail["mail_from"].asString());
        EXPECT_EQ("Report " + std::to_string(type), mail["subject"].asString());
        // The html field is an array, and its first entry must equal the original text exactly.
        EXPECT_EQ(html, mail["html"][0].asString());
    }
}

TEST_F(RealServerTest, WrongPasswordEndsWithTheServersRefusal) {
    crashtest::SmtpServer server(kUser, kPassword);
    ASSERT_TRUE(server.ready());
    SmtpMailer mailer(kUser, kUser, "S", "", "127.0.0.1", static_cast<uint16_t>(server.port()), false);
    mailer.setUsername(kUser);
    mailer.setPassword("wrong");
    mailer.setAuthType(SmtpMailer::kAuthPlain);
    mailer.setHtmlMessage("x");
    mailer.send();
    // Only the reply code is fixed; the rest of the text comes from the server.
    EXPECT_EQ("535", mailer.response().substr(0, 3)) << mailer.response();
    // No 0.json exists, so the refused login delivered nothing.
    EXPECT_EQ(0, server.mailCount());
}

// What the client sends and what it ends with, against scripted replies.
struct Scripted {
    // Used as the test name through the lambda passed to the instantiation.
    const char* name;
    // An empty user skips login: those cases go from EHLO straight to MAIL FROM or fall back to
    // HELO.
    std::string user;
    // May hold a value outside the mailer's constants, such as 3.
    int authType;
    Reply greeting;
    // One reply per command, in order; once they run out, the server stays silent.
    std::vector<Reply> replies;
    std::string response;
    // Each entry is compared as a prefix. The message sent after DATA counts as one command
    // running up to CRLF.CRLF.
    std::vector<std::string> commandStarts;  // each command the server received, by its beginning
    int timeoutMs = 20000;                   // short only where the server stays silent
};

class ScriptedServerTest : public ::testing::TestWithParam<Scripted> {};

TEST_P(ScriptedServerTest, Dialogue) {
    const Scripted& c = GetParam();
    // The server copies the script. A port of 0 means the bind failed, and the test stops there.
    ScriptedSmtpServer server(c.greeting, c.replies);
    ASSERT_GT(server.port(), 0);
    SmtpMailer mailer("to@x", "from@x", "S", "", "127.0.0.1", static_cast<uint16_t>(server.port()), false);
    mailer.setUsername(c.user);
    mailer.setPassword("pw");
    mailer.setAuthType(c.authType);
    // HTML gives the message a body, so the DATA stage has something to send.
    mailer.setHtmlMessage("hello");
    mailer.setTimeouts(c.timeoutMs, c.timeoutMs);
    mailer.send();
    EXPECT_EQ(c.response, mailer.response());
    // The socket is closed on every path.
    EXPECT_TRUE(zelktest::waitFor([&] { return server.clientClosed(); }, 10000));
    const auto commands = server.commands();
    // Counts are compared first, so a missing or extra command is reported together with
    // everything received.
    ASSERT_EQ(c.commandStarts.size(), commands.size()) << server.allReceived();
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(0u, commands[i].rfind(c.commandStarts[i], 0)) << commands[i];
    }
}

const Reply kGreeting{"220 scripted ESMTP\r\n"};
// Sent as two writes 50 ms apart, the second holding two lines. The mailer must keep reading until
// the final "250 " line.
const Reply kEhloAll{"250-scripted\r\n", "250-AUTH LOGIN PLAIN\r\n250 OK\r\n"};  // arrives in two pieces
const Reply kOk{"250 OK\r\n"};
const Reply kGo{"354 go ahead\r\n"};
const Reply kBye{"221 bye\r\n"};
// PLAIN credentials are the authorization name, the user and the password, separated by NUL bytes.
// The length 10 is given explicitly because the literal's embedded NULs would otherwise cut it
// short. The expected "auth plain" prefix is lower case, as the mailer sends it.
const std::string kPlainLogin = "auth plain " + SmtpMailer::base64(std::string("u@x\0u@x\0pw", 10), false) + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedServerTest,
    ::testing::Values(
        Scripted{"PlainLoginOverAReplySplitInPieces",
                 "u@x",
                 SmtpMailer::kAuthPlain,
                 kGreeting,
                 {kEhloAll, {"235 ok\r\n"}, kOk, kOk, kGo, {"250 queued as 1\r\n"}, kBye},
                 "250 queued as 1\r\n",
                 {"EHLO ", kPlainLogin, "MAIL FROM:<from@x>\r\n", "RCPT TO: <to@x>\r\n", "DATA\r\n", "From: from@x",
                  "QUIT\r\n"}},
        Scripted{"LoginRefusedAtThePassword",
                 "u@x",
                 SmtpMailer::kAuthLogin,
                 kGreeting,
                 {kEhloAll, {"334 VXNlcm5hbWU6\r\n"}, {"334 UGFzc3dvcmQ6\r\n"}, {"535 bad credentials\r\n"}, kBye},
                 "535 bad credentials\r\n",
                 {"EHLO ", "auth LOGIN\r\n", "dUB4\r\n", "cHc=\r\n", "QUIT\r\n"}},
        Scripted{"EhloRejectedWithUser",
                 "u@x",
                 SmtpMailer::kAuthPlain,
                 kGreeting,
                 {{"502 no\r\n"}},
                 "554 possibly trying to use AUTH without ESMTP server, ERROR!",
                 {"EHLO "}},
        Scripted{"EhloRejectedWithoutUserFallsBackToHelo",
                 "",
                 SmtpMailer::kAuthPlain,
                 kGreeting,
                 {{"502 no\r\n"}, kOk, kOk, kOk, kGo, {"250 done\r\n"}, kBye},
                 "250 done\r\n",
                 {"EHLO ", "HELO ", "MAIL FROM:<from@x>\r\n", "RCPT TO: <to@x>\r\n", "DATA\r\n", "From:", "QUIT\r\n"}},
        Scripted{"PlainAskedLoginOffered",
                 "u@x",
                 SmtpMailer::kAuthPlain,
                 kGreeting,
                 {{"250-scripted\r\n250 AUTH LOGIN\r\n"}, kBye},
                 "554 SmtpMailer only handles LOGIN or PLAIN authentication at present!",
                 {"EHLO ", "QUIT\r\n"}},
        Scripted{"UnknownAuthType",
                 "u@x",
                 3,
                 kGreeting,
                 {kEhloAll, kBye},
                 "554 SmtpMailer only handles LOGIN or PLAIN authentication at present!",
                 {"EHLO ", "QUIT\r\n"}},
        Scripted{"RejectedRecipientThenDataRefused",
                 "",
                 SmtpMailer::kAuthPlain,
                 kGreeting,
                 {kOk, kOk, {"550 no such user\r\n"}, {"503 no valid recipients\r\n"}, kBye},
                 "503 no valid recipients\r\n",
                 {"EHLO ", "MAIL FROM:", "RCPT TO: <to@x>\r\n", "DATA\r\n", "QUIT\r\n"}},
        Scripted{"RejectedRecipientDoesNotStopTheTransaction",
                 "",
                 SmtpMailer::kAuthPlain,
                 kGreeting,
                 {kOk, kOk, {"550 no such user\r\n"}, kGo, {"250 taken anyway\r\n"}, kBye},
                 "250 taken anyway\r\n",
                 {"EHLO ", "MAIL FROM:", "RCPT TO: <to@x>\r\n", "DATA\r\n", "From:", "QUIT\r\n"}},
        Scripted{"MessageRefused",
                 "",
                 SmtpMailer::kAuthPlain,
                 kGreeting,
                 {kOk, kOk, kOk, kGo, {"552 too big\r\n"}, kBye},
                 "552 too big\r\n",
                 {"EHLO ", "MAIL FROM:", "RCPT TO:", "DATA\r\n", "From:", "QUIT\r\n"}},
        Scripted{"SenderRefused",
                 "",
                 SmtpMailer::kAuthPlain,
                 kGreeting,
                 {kOk, {"553 not you\r\n"}, kBye},
                 "553 not you\r\n",
                 {"EHLO ", "MAIL FROM:", "QUIT\r\n"}},
        Scripted{"AcceptsAndNeverAnswers",
                 "u@x",
                 SmtpMailer::kAuthPlain,
                 {},
                 {},
                 "554 Transaction failed: server connect response error.",
                 {},
                 1500},
        Scripted{"GoesSilentAfterTheMessage",
                 "",
                 SmtpMailer::kAuthPlain,
                 kGreeting,
                 {kOk, kOk, kOk, kGo},
                 "554 DATA, server response error (actual send)",
                 {"EHLO ", "MAIL FROM:", "RCPT TO:", "DATA\r\n", "From:"},
                 1500}),
    [](const ::testing::TestParamInfo<Scripted>& info) { return std::string(info.param.name); });

}  // namespace
