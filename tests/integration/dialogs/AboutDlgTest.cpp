// The about dialog: its form, the authority's contact data from the settings file, and its two links.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <fstream>

#include "AboutDlg.h"
#include "AboutWidget.h"
#include "AppConfig.h"
#include "EventLoopWait.h"
#include "ProcessRunner.h"
#include "TempSysRoot.h"

namespace {

class AboutDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Whatever the shell opens is written to a file instead of reaching a browser or an editor.
        opened_ = root_.file("opened.txt");
        const std::string opener = root_.file("opener.sh");
        std::ofstream(opener) << "#!/bin/sh\necho \"$@\" >> '" << opened_ << "'\n";
        ASSERT_EQ(0, ::chmod(opener.c_str(), 0755));
        qputenv("ZELK_OPENER", opener.c_str());
    }
    void TearDown() override { qunsetenv("ZELK_OPENER"); }

    QString labelText(AboutDlg& dialog, const char* name) {
        auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<missing>");
    }
    std::string opened() {
        std::ifstream in(opened_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    zelktest::TempSysRoot root_;
    std::string opened_;
};

TEST_F(AboutDlgTest, FormWithTheDemoAuthorityByDefaultAndTheDeployersDataFromSettings) {
    {
        AboutDlg dialog;
        EXPECT_EQ(QSize(554, 400), dialog.size());
        EXPECT_EQ(QString::fromUtf8("https://www.zelkca.com.cn"), dialog.form()->homePage());
        EXPECT_TRUE(labelText(dialog, "lbHomeURL").contains(QStringLiteral("text-decoration:none;")));
        EXPECT_EQ(QString::fromUtf8("热线电话："), labelText(dialog, "label_2"));
        EXPECT_FALSE(labelText(dialog, "lbPhone").isEmpty());
        dialog.show();
        EXPECT_TRUE(dialog.findChild<QGroupBox*>(QStringLiteral("groupBox"))->isVisible());
        EXPECT_FALSE(dialog.findChild<QGroupBox*>(QStringLiteral("groupBoxCode"))->isVisible());
    }

    // The deploying authority puts its own data into the settings file.
    SettingsFile& settings = AppConfig::instance().settings();
    std::ofstream(settings.path()) << R"({"Authority":{"support_phone":"010-1234 <b>5678</b>",)"
                                   << R"("home_page":"https://ca.example.org/?a=1&b=<2>","name":"示例认证中心"}})";
    AboutDlg dialog;
    EXPECT_EQ(QStringLiteral("010-1234 <b>5678</b>"), labelText(dialog, "lbPhone"));
    EXPECT_EQ(Qt::PlainText, dialog.findChild<QLabel*>(QStringLiteral("lbPhone"))->textFormat());
    EXPECT_EQ(QString::fromUtf8("示例认证中心"), labelText(dialog, "label_10"));
    EXPECT_TRUE(labelText(dialog, "lbHomeURL").contains(QStringLiteral("a=1&amp;b=&lt;2&gt;")));

    // The link opens the address itself (no Internet Explorer here: the default handler gets it).
    emit dialog.findChild<QLabel*>(QStringLiteral("lbHomeURL"))->linkActivated(QStringLiteral("#"));
    ASSERT_TRUE(zelktest::waitFor([&] { return !opened().empty(); }, 20000));
    EXPECT_EQ("https://ca.example.org/?a=1&b=<2>\n", opened());
}

TEST_F(AboutDlgTest, VersionInfoOpensTheReleaseNotesBesideTheProgram) {
    AppConfig::instance().load();  // the executable folder of this test program
    AboutDlg dialog;
    dialog.form()->versionInfoButton()->click();
    ASSERT_TRUE(zelktest::waitFor([&] { return !opened().empty(); }, 20000));
    EXPECT_EQ(AppConfig::instance().executableFolder() + "ReleaseNotes.txt\n", opened());
    EXPECT_TRUE(std::ifstream(AppConfig::instance().executableFolder() + "ReleaseNotes.txt").good());
}

TEST_F(AboutDlgTest, CloseButtonClosesTheDialog) {
    AboutDlg dialog;
    dialog.show();
    dialog.form()->closeButton()->click();
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
