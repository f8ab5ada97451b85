// The crash report dialog and its mail thread in this process: the form, the mail it sends to a real SMTP
// server, the trace line of a refused send, and cancelling while the mail is still going out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCodec>
#include <filesystem>
#include <memory>

#include "AppConfig.h"
#include "CrashReportDlg.h"
#include "CrashTestSupport.h"
#include "EventLoopWait.h"
#include "MailSettings.h"
#include "ScriptedSmtpServer.h"
#include "TaskSendEmail.h"
#include "TempSysRoot.h"
#include "tessel/Folders.h"
#include "tessel/LogOptions.h"
#include "tessel/TraceLog.h"

namespace {
namespace fs = std::filesystem;

constexpr const char* kMailbox = "crash@example.test";
// The password MailSettings falls back to when the settings give none; the tests check that it
// never reaches the trace or the settings file.
constexpr const char* kDefaultPassword = "tqmv4081";

class CrashReportDlgTest : public ::testing::Test {
protected:
    // The trace log is shut down before it is opened so each test traces into its own root's log
    // file; TearDown closes it again.
    void SetUp() override {
        fs::create_directories(root_.file("drive_c/ProgramData/Zelk/config"));
        tessel::traceLogShutdown();
        tessel::traceLogInit(tracePath().c_str(), tessel::kLogStandard, false);
    }
    void TearDown() override { tessel::traceLogShutdown(); }

    std::string tracePath() const { return root_.file("drive_c/ProgramData/Zelk/zelk_certmgr.log"); }
    std::string dumpPath() const { return root_.file("drive_c/QRTClient_Zelk.dmp"); }

    // The settings file with a mail section (and a client section when extra members are given).
    void writeSettings(const std::string& mailSection, const std::string& clientSection = "") {
        std::string text = "{ \"CrashMail\": {" + mailSection + "}";
        if (!clientSection.empty()) text += ", \"ZelkCertManager\": {" + clientSection + "}";
        crashtest::writeFile(AppConfig::settingsPath(), text + "}");
    }
    // extra is pasted in after the mailbox member, so it must start with a comma.
    void pointAt(int port, const std::string& extra = "") {
        writeSettings("\"host\": \"127.0.0.1\", \"port\": " + std::to_string(port) + ", \"mailbox\": \"" + kMailbox +
                      "\"" + extra);
    }

    zelktest::TempSysRoot root_;
};

TEST_F(CrashReportDlgTest, FormHasItsNamesGeometryAndTexts) {
    CrashReportDlg dialog;
    EXPECT_EQ("CrashReportDlg", dialog.objectName());
    EXPECT_EQ(QSize(529, 303), dialog.size());
    EXPECT_EQ(QString::fromUtf8("提交错误报告"), dialog.windowTitle());
    struct Expected {
        const char* name;
        QRect geometry;
        const char* text;
    };
    const Expected widgets[] = {
        {"label_3", {90, 70, 461, 16}, "您可以在下面的文本框中输入一些简单的描述以便开发人员尽快找出原因，谢谢。"},
        {"label", {90, 13, 271, 31}, "很抱歉，程序发生错误，应用程序已停止工作！"},
        {"edCrashDescription", {13, 110, 501, 141}, ""},
        {"label_2", {90, 43, 371, 16}, "点击下面的\"发送\"按钮将把相关信息以邮件形式提交给开发人员分析。"},
        {"btnSend", {30, 260, 81, 31}, "发送"},
        {"label_4", {20, 23, 51, 51}, ""},
        {"lbMessage", {220, 266, 281, 20}, ""},
        {"btnCancel", {120, 260, 81, 31}, "取消"},
    };
    // Created in this order.
    QStringList order;
    // children() lists the dialog's objects in creation order; only widgets are kept for the
    // comparison.
    for (QObject* child : dialog.children()) {
        if (child->isWidgetType()) order << child->objectName();
    }
    QStringList expectedOrder;
    for (const auto& w : widgets) expectedOrder << QString::fromLatin1(w.name);
    EXPECT_EQ(expectedOrder, order);
    for (const auto& w : widgets) {
        auto* widget = dialog.findChild<QWidget*>(QString::fromLatin1(w.name));
        ASSERT_NE(nullptr, widget) << w.name;
        EXPECT_EQ(w.geometry, widget->geometry()) << w.name;
        QString text;
        // The text is taken from whichever of the three widget kinds matches, and stays empty for
        // any other.
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
        if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) text = edit->toPlainText();
        EXPECT_EQ(QString::fromUtf8(w.text), text) << w.name;
    }
    EXPECT_TRUE(dialog.findChild<QLabel*>("label")->wordWrap());
    // label_4 has no text but must carry an image.
    EXPECT_FALSE(dialog.findChild<QLabel*>("label_4")->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(CrashReportDlgTest, SendMailsRevisionDescriptionAndDumpWithTheDefaultPassword) {
    crashtest::SmtpServer server(kMailbox, kDefaultPassword);
    ASSERT_TRUE(server.ready());
    pointAt(server.port());  // no password member: the default logs in
    std::string dump;
    // 5000 bytes cycling through every byte value (i * 7 truncated to a char, so i = 37 gives 259,
    // stored as 3), to show the attachment arrives byte for byte.
    for (int i = 0; i < 5000; ++i) dump += static_cast<char>(i * 7);
    crashtest::writeFile(dumpPath(), dump);

    // run() takes this preset answer instead of waiting for a user: Send, with "abc" as the
    // description.
    CrashReportDlg::setNextAnswer({CrashReportDlg::Answer::Send, QStringLiteral("abc")});
    EXPECT_EQ(QDialog::Accepted, CrashReportDlg::run());

    const Json::Value mail = server.mail(0);
    ASSERT_TRUE(mail.isObject());
    EXPECT_EQ(kMailbox, mail["login"].asString());
    EXPECT_EQ(kMailbox, mail["mail_from"].asString());
    EXPECT_EQ(kMailbox, mail["rcpt_tos"][0].asString());
    EXPECT_EQ("ZelkCertManagerCrashReport", mail["subject"].asString());
    // The body is "SVNRevision:", the revision, "<br>", then the description; 2442 is used when
    // the settings give no svn_revision.
    EXPECT_EQ("SVNRevision:2442<br>abc", mail["html"][0].asString());
    ASSERT_EQ(1u, mail["attachments"].size());
    const Json::Value& attachment = mail["attachments"][0];
    EXPECT_EQ("QRTClient_Zelk.dmp", attachment["name"].asString());
    // rfind from position 0 returns 0 only when the MIME type starts with that text.
    EXPECT_EQ(0u, attachment["raw_type"].asString().rfind("application/X-other-1;", 0));
    EXPECT_EQ(dump, crashtest::readFile(attachment["file"].asString()));
    // The password is a setting that is never written anywhere.
    EXPECT_EQ(std::string::npos, crashtest::readFile(tracePath()).find(kDefaultPassword));
    EXPECT_EQ(std::string::npos, crashtest::readFile(AppConfig::settingsPath()).find(kDefaultPassword));
}

// Its own password and svn_revision 1234 override the defaults; with no dump file and an empty
// description the body ends at "<br>" and nothing is attached.
TEST_F(CrashReportDlgTest, WithoutDumpAndWithAnEmptyDescriptionOnlyTheRevisionGoes) {
    crashtest::SmtpServer server(kMailbox, "own-password");
    ASSERT_TRUE(server.ready());
    writeSettings("\"host\": \"127.0.0.1\", \"port\": " + std::to_string(server.port()) + ", \"mailbox\": \"" +
                      kMailbox + "\", \"password\": \"own-password\"",
                  "\"svn_revision\": 1234");
    CrashReportDlg::setNextAnswer({CrashReportDlg::Answer::Send, QString()});
    EXPECT_EQ(QDialog::Accepted, CrashReportDlg::run());
    const Json::Value mail = server.mail(0);
    ASSERT_TRUE(mail.isObject());
    EXPECT_EQ("SVNRevision:1234<br>", mail["html"][0].asString());
    EXPECT_EQ(0u, mail["attachments"].size());
}

TEST_F(CrashReportDlgTest, DescriptionGoesInTheClientsCodePageAsTyped) {
    crashtest::SmtpServer server(kMailbox, kDefaultPassword);
    ASSERT_TRUE(server.ready());
    pointAt(server.port());
    // The markup and the newline are sent as typed, not escaped.
    const QString typed = QString::fromUtf8("点了<b>导出</b>\n就崩溃了");
    CrashReportDlg::setNextAnswer({CrashReportDlg::Answer::Send, typed});
    EXPECT_EQ(QDialog::Accepted, CrashReportDlg::run());
    const Json::Value mail = server.mail(0);
    ASSERT_TRUE(mail.isObject());
    // The server's parser read the HTML part's bytes as Latin-1: back to those bytes, they are GBK.
    const QByteArray received = QString::fromUtf8(mail["html"][0].asCString()).toLatin1();
    EXPECT_EQ(QByteArray("SVNRevision:2442<br>") + QTextCodec::codecForName("GBK")->fromUnicode(typed), received);
}

TEST_F(CrashReportDlgTest, RefusedMessageStillClosesTheDialogAndTracesTheCode) {
    // A greeting, then one reply per client command in SMTP order; the end of the data is refused
    // with 552.
    ScriptedSmtpServer server({"220 scripted\r\n"}, {{"250-x\r\n250 AUTH PLAIN\r\n"},
                                                     {"235 ok\r\n"},
                                                     {"250 ok\r\n"},
                                                     {"250 ok\r\n"},
                                                     {"354 go\r\n"},
                                                     {"552 too big\r\n"},
                                                     {"221 bye\r\n"}});
    pointAt(server.port());
    CrashReportDlg::setNextAnswer({CrashReportDlg::Answer::Send, QStringLiteral("abc")});
    // A refused send still accepts the dialog; the trace line carries the three-digit reply code.
    EXPECT_EQ(QDialog::Accepted, CrashReportDlg::run());
    const std::string trace = crashtest::readFile(tracePath());
    EXPECT_NE(std::string::npos, trace.find("atoi(strCode.substr(0, 3).c_str()) = 552\n")) << trace;
    EXPECT_EQ(std::string::npos, trace.find(kDefaultPassword));
}

TEST_F(CrashReportDlgTest, CancelWhileSendingNeverDestroysTheRunningMailThread) {
    // A server that accepts and never answers; its end closes the connection and so ends the mail thread.
    auto server =
        std::make_unique<ScriptedSmtpServer>(ScriptedSmtpServer::Reply{}, std::vector<ScriptedSmtpServer::Reply>{});
    // The long timeout keeps the mail thread blocked on the silent server while cancel is pressed.
    pointAt(server->port(), ", \"timeout_ms\": 120000");
    auto dialog = std::make_unique<CrashReportDlg>();
    dialog->show();
    auto* send = dialog->findChild<QPushButton*>("btnSend");
    auto* cancel = dialog->findChild<QPushButton*>("btnCancel");
    send->click();
    // While sending, the message label shows the notice, send is disabled, cancel stays enabled
    // and the mail thread runs.
    EXPECT_EQ(QString::fromUtf8("正在发送......"), dialog->findChild<QLabel*>("lbMessage")->text());
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(dialog->task()->isRunning());

    cancel->click();
    EXPECT_EQ(QDialog::Rejected, dialog->result());
    dialog.reset();  // waits a moment, then leaves the thread to finish alone
    // detachedRunning counts mail threads still running after their dialog was destroyed.
    EXPECT_EQ(1, TaskSendEmail::detachedRunning());
    // Destroying the server closes the connection, which ends the detached thread; spinUntil keeps
    // the event loop running meanwhile.
    server.reset();
    EXPECT_TRUE(zelktest::spinUntil([] { return TaskSendEmail::detachedRunning() == 0; }, 20000));
}

TEST(MailSettingsTest, MakersValuesUnlessTheSettingsSayOtherwise) {
    zelktest::TempSysRoot root;
    const std::string path = root.file("global.json");
    // Without a file every member keeps its default.
    MailSettings s = MailSettings::load(path);  // no file
    EXPECT_EQ("mail.zelkca.com.cn", s.host);
    EXPECT_EQ(25, s.port);
    EXPECT_EQ("crashreport@zelkca.com.cn", s.mailbox);
    EXPECT_EQ(kDefaultPassword, s.password);

    crashtest::writeFile(path, R"({"CrashMail": {"host": "127.0.0.1", "port": 2525, "password": "x"}})");
    // Each member given overrides its default alone; the missing mailbox keeps the default.
    s = MailSettings::load(path);
    EXPECT_EQ("127.0.0.1", s.host);
    EXPECT_EQ(2525, s.port);
    EXPECT_EQ("crashreport@zelkca.com.cn", s.mailbox);
    EXPECT_EQ("x", s.password);

    // Hand-edited values of the wrong type keep their defaults.
    crashtest::writeFile(path, R"({"CrashMail": {"host": 5, "port": "25", "password": ["secret"]}})");
    s = MailSettings::load(path);
    EXPECT_EQ("mail.zelkca.com.cn", s.host);
    EXPECT_EQ(25, s.port);
    EXPECT_EQ(kDefaultPassword, s.password);
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs this program without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication must exist before any dialog is built, so it is created before the tests run,
    // on the offscreen platform when none is set.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
