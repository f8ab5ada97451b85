// The real client killed by SIGSEGV: it leaves a dump of all its threads that the standard reader walks into
// the client's own code, shows the crash report, sends the report with the dump when "发送" is pressed,
// and then dies of the signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QString>
#include <QTextCodec>
#include <filesystem>
#include <regex>

#include "CrashTestSupport.h"
#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/sysroot.h"
#include "plat/window.h"

namespace {
namespace fs = std::filesystem;

constexpr const char* kMailbox = "crash@example.test";

// The libraries the client's threads wait in, so that the reader can walk through them.
std::vector<std::string> clientBinaries() {
    std::vector<std::string> binaries{zelktest::binPath("ZelkCertManager")};
    for (const char* lib : {"libc.so.6", "libQt5Core.so.5", "libQt5Gui.so.5", "libQt5Widgets.so.5", "libglib-2.0.so.0",
                            "libstdc++.so.6"}) {
        const std::string path = std::string("/usr/lib/x86_64-linux-gnu/") + lib;
        if (fs::exists(path)) binaries.push_back(fs::canonical(path).string());
    }
    return binaries;
}

// The process's scheduler state ('R' running, 'S' sleeping, ...).
char processState(int pid) {
    const std::string stat = crashtest::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// Start-up is over once the client sleeps in its event loop for a while.
bool waitUntilIdle(int pid) {
    int sleeping = 0;
    return zelktest::waitFor(
        [&] {
            sleeping = processState(pid) == 'S' ? sleeping + 1 : 0;
            return sleeping >= 25;
        },
        60000);
}

TEST(ClientCrashTest, KilledBySegvDumpsReportsAndMailsTheDump) {
    ASSERT_TRUE(crashtest::dumpToolsPresent()) << "dump readers missing: run scripts/install-node-tools.sh";
    zelktest::TempSysRoot root;
    plat::sysRoot();
    crashtest::SmtpServer server(kMailbox, "tqmv4081");
    ASSERT_TRUE(server.ready());
    crashtest::writeFile(root.file("drive_c/ProgramData/Zelk/config/global.json"),
                         "{\"CrashMail\": {\"host\": \"127.0.0.1\", \"port\": " + std::to_string(server.port()) +
                             ", \"mailbox\": \"" + kMailbox + "\"}}");

    crashtest::Spawned client(zelktest::binPath("ZelkCertManager"), {"-silent"},
                              {{"QT_QPA_PLATFORM", "offscreen"},
                               {"ZELK_MSGBOX_AUTO", "1"},
                               {"ZELK_CRASHREPORT_AUTO", "send:主窗口打开后崩溃"}});
    ASSERT_TRUE(zelktest::waitFor([] { return plat::findWindow("QWidget", "数字证书客户端") != 0; }, 30000))
        << client.stderrText();
    ASSERT_TRUE(waitUntilIdle(client.pid()));
    ASSERT_EQ(0, ::kill(client.pid(), SIGSEGV));
    ASSERT_TRUE(client.wait(90000));
    EXPECT_TRUE(client.signalled());
    EXPECT_EQ(SIGSEGV, client.signal());
    EXPECT_NE(std::string::npos, client.stderrText().find("CRASHREPORT\t提交错误报告\n")) << client.stderrText();

    const std::string dumpPath = root.file("drive_c/QRTClient_Zelk.dmp");
    ASSERT_TRUE(fs::exists(dumpPath));
    const std::string walked = crashtest::stackwalk(dumpPath, clientBinaries());
    std::smatch crashed;
    ASSERT_TRUE(std::regex_search(walked, crashed, std::regex(R"(\nCrash\|SIGSEGV[^|\n]*\|[^|\n]*\|(\d+)\n)")))
        << walked;
    const std::string thread = crashed[1].str();
    // The main thread was in the event loop: its walk reaches the client's own functions.
    EXPECT_TRUE(std::regex_search(
        walked, std::regex("\n" + thread + R"(\|\d+\|ZelkCertManager\|ZelkCertManagerApp::run\(\)\|)")))
        << walked;
    EXPECT_TRUE(std::regex_search(walked, std::regex("\n" + thread + R"(\|\d+\|ZelkCertManager\|main\|)"))) << walked;
    EXPECT_TRUE(
        std::regex_search(walked, std::regex(R"(\nModule\|ZelkCertManager\|\|ZelkCertManager\|[0-9A-F]{33}\|)")))
        << walked;

    const Json::Value mail = server.mail(0);
    ASSERT_TRUE(mail.isObject());
    const QByteArray html = QString::fromUtf8(mail["html"][0].asCString()).toLatin1();
    EXPECT_EQ(QByteArray("SVNRevision:2442<br>") +
                  QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8("主窗口打开后崩溃")),
              html);
    ASSERT_EQ(1u, mail["attachments"].size());
    EXPECT_EQ("QRTClient_Zelk.dmp", mail["attachments"][0]["name"].asString());
    EXPECT_EQ(crashtest::readFile(dumpPath), crashtest::readFile(mail["attachments"][0]["file"].asString()));
}

}  // namespace
