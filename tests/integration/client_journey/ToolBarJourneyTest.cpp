// A holder of a key at the main window: every button of the tool bar and the F2 and F3 keys, pressed in the
// real controller with its real dialogs, against a virtual key and the companion doubles.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "AboutDlg.h"
#include "AboutWidget.h"
#include "AppConfig.h"
#include "ChanngePinDlg.h"
#include "ChanngePinWidget.h"
#include "CompanionRecords.h"
#include "EventLoopWait.h"
#include "KeyFixture.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "ProcessRunner.h"
#include "QImageButton.h"
#include "ToolBarTempl.h"
#include "ZelkCertManagerApp.h"
#include "keyimage/UsbPorts.h"
#include "plat/process.h"
#include "tessel/SystemHelpers.h"

namespace {

using Args = std::vector<std::string>;

class ToolBarJourneyTest : public zelktest::KeyFixture {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("ZELK_MSGBOX_AUTO", "1", 1);
        // Whatever the shell opens is recorded instead of reaching an editor.
        opened_ = root_.file("opened.txt");
        const std::string opener = root_.file("opener.sh");
        std::ofstream(opener) << "#!/bin/sh\necho \"$@\" >> '" << opened_ << "'\n";
        ASSERT_EQ(0, ::chmod(opener.c_str(), 0755));
        ::setenv("ZELK_OPENER", opener.c_str(), 1);
        ::setenv("ZELK_COMPANION_EXIT_AFTER_MS", "120000", 1);
    }
    void TearDown() override {
        for (const auto& p : plat::processSnapshot()) {
            for (const char* name : {"KeyRenew.exe", "ZelkMessage.exe", "zelk_update.exe"}) {
                if (p.exeName == name) plat::terminateProcess(p.pid, 0);
            }
        }
    }

    std::vector<zelktest::CompanionStart> starts(const char* name) {
        return zelktest::companionStarts(root_.path(), name);
    }
    static void press(ZelkCertManagerApp& app, unsigned id) {
        auto* bar = static_cast<ToolBarTempl*>(app.mainWindow()->toolBar());
        for (QImageButton* button : bar->buttons()) {
            if (button->buttonId().toUInt() == id) emit button->sigClicked(button);
        }
    }
    // Runs `step` on the modal dialog of type T once it is up.
    template <typename T>
    static void whenModal(std::function<void(T*)> step) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, step] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                poll->stop();
                poll->deleteLater();
                step(dialog);
            }
        });
        poll->start(20);
    }
    // Runs the event loop until the key load the controller started has ended.
    static bool loadEnded(ZelkCertManagerApp& app) {
        return zelktest::spinUntil([&] { return !app.keyLoadRunning(); }, 30000);
    }
    std::string opened() {
        std::ifstream in(opened_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string opened_;
};

TEST_F(ToolBarJourneyTest, EveryButtonDoesItsJob) {
    vkey::KeyRequest request;
    request.name = "journey";
    request.pin = "12345678";
    makeKey(request);
    const zelktest::RunResult version = zelktest::runProgram("zelk-sys", {"version", "set", "3.2.1", "0512"});
    ASSERT_EQ(0, version.exitCode) << version.err;

    int argc = 2;
    char arg0[] = "ZelkCertManager";
    char arg1[] = "-silent";
    char* argv[] = {arg0, arg1, nullptr};
    ZelkCertManagerApp app(argc, argv);
    std::string pinAfter;
    QString versionShown = QStringLiteral("<not shown>");

    QTimer::singleShot(0, &app, [&] {
        // The key read as a reload reads it.
        app.reloadKeys();
        ASSERT_TRUE(loadEnded(app));
        ASSERT_TRUE(AppConfig::instance().appTask().currentDevice());

        // The start checked for a software update; the program ends after its check.
        EXPECT_TRUE(zelktest::waitFor([&] { return starts("zelk_update.exe").size() == 1; }, 20000));
        for (const auto& p : plat::processSnapshot()) {
            if (p.exeName == "zelk_update.exe") plat::terminateProcess(p.pid, 0);
        }
        EXPECT_TRUE(zelktest::waitFor([] { return !tessel::isProcessRunning("zelk_update.exe"); }, 20000));
        press(app, 4);  // software upgrade, whatever the day
        EXPECT_TRUE(zelktest::waitFor([&] { return starts("zelk_update.exe").size() == 2; }, 20000));

        press(app, 1);  // certificate update: the program starts, the notice waits until its dialog shows
        EXPECT_EQ(1u, starts("KeyRenew.exe").size());

        whenModal<ChanngePinDlg>([](ChanngePinDlg* dialog) {
            dialog->form()->edOldPin()->setText(QStringLiteral("12345678"));
            dialog->form()->edNewPin()->setText(QStringLiteral("Zx8k2Pq7"));
            dialog->form()->edNewPinRepeat()->setText(QStringLiteral("Zx8k2Pq7"));
            dialog->form()->btnOK()->click();
        });
        press(app, 3);  // change password: returns when the dialog has closed
        pinAfter = image("journey").pin;

        whenModal<AboutDlg>([&](AboutDlg* dialog) {
            versionShown = dialog->form()->productVersionLabel()->text();
            dialog->form()->versionInfoButton()->click();
            dialog->form()->closeButton()->click();
        });
        press(app, 5);

        press(app, 11);  // message push: the message client shows its main view
        QTest::keyClick(app.mainWindow(), Qt::Key_F2);
        app.shutdown();
        app.quit();
    });
    EXPECT_EQ(0, app.run());

    EXPECT_TRUE(starts("KeyRenew.exe").size() == 1 && starts("KeyRenew.exe")[0].args.empty());
    EXPECT_EQ("Zx8k2Pq7", pinAfter);
    EXPECT_TRUE(MsgBox::shown().size() >= 1 && MsgBox::shown().last().text == QString::fromUtf8("密码修改成功"));
    EXPECT_EQ(QStringLiteral("V3.2.1.0512"), versionShown);
    ASSERT_TRUE(zelktest::waitFor([&] { return !starts("ZelkMessage.exe").empty(); }, 20000));
    EXPECT_EQ(Args{"-show_main_view"}, starts("ZelkMessage.exe")[0].args);
    ASSERT_TRUE(zelktest::waitFor([&] { return opened().find("zelk_certmgr.log") != std::string::npos; }, 20000));
    EXPECT_NE(std::string::npos, opened().find("ReleaseNotes.txt"));
    // Quitting stopped the renewal program.
    EXPECT_TRUE(zelktest::waitFor(
        [] {
            for (const auto& p : plat::processSnapshot()) {
                if (p.exeName == "KeyRenew.exe") return false;
            }
            return true;
        },
        20000));
}

TEST_F(ToolBarJourneyTest, WithoutAKeyRenewalAndPinChangeAskForOne) {
    int argc = 1;
    char arg0[] = "ZelkCertManager";
    char* argv[] = {arg0, nullptr};
    ZelkCertManagerApp app(argc, argv);
    QTimer::singleShot(0, &app, [&] {
        app.reloadKeys();  // finds no key
        ASSERT_TRUE(loadEnded(app));
        MsgBox::clearShown();
        press(app, 1);
        press(app, 3);
        app.shutdown();
        app.quit();
    });
    EXPECT_EQ(0, app.run());
    ASSERT_EQ(2, MsgBox::shown().size());
    for (const MsgBox::Record& box : MsgBox::shown()) {
        EXPECT_EQ(QString::fromUtf8("请插入数字证书！"), box.text);
        EXPECT_EQ(QMessageBox::Warning, box.icon);
    }
    EXPECT_TRUE(starts("KeyRenew.exe").empty());
    EXPECT_EQ(0u, AppConfig::instance().settings().renewalTime(""));
}

TEST_F(ToolBarJourneyTest, UpdateTimerOffersRenewalQuietlyForANewlyPluggedKey) {
    ::setenv("ZELK_TIMER_DIVISOR", "1000", 1);  // the minute after a new key becomes 60 ms
    vkey::KeyRequest request;
    request.name = "renewing";
    request.trustId = "TRUST-7";
    makeKey(request, false);
    int argc = 1;
    char arg0[] = "ZelkCertManager";
    char* argv[] = {arg0, nullptr};
    ZelkCertManagerApp app(argc, argv);
    QTimer::singleShot(0, &app, [&] {
        // Plugged in while the client runs, the key is new: a minute later the renewal program is offered.
        ASSERT_TRUE(vkey::plugKey("renewing"));
        EXPECT_TRUE(zelktest::spinUntil([&] { return !starts("KeyRenew.exe").empty(); }, 30000));
        app.quit();
    });
    app.run();
    ASSERT_EQ(1u, starts("KeyRenew.exe").size());
    EXPECT_EQ(Args{"-slient"}, starts("KeyRenew.exe")[0].args);
    EXPECT_NE(0u, AppConfig::instance().settings().renewalTime(app.trustId()));
    ::unsetenv("ZELK_TIMER_DIVISOR");
}

TEST_F(ToolBarJourneyTest, KeyPulledOutWhileThePinDialogIsOpenClosesIt) {
    vkey::KeyRequest request;
    request.name = "pulled";
    makeKey(request, false);
    int argc = 1;
    char arg0[] = "ZelkCertManager";
    char* argv[] = {arg0, nullptr};
    ZelkCertManagerApp app(argc, argv);
    bool dialogSeen = false;
    QTimer::singleShot(0, &app, [&] {
        // Plugged in while the client runs: the one load of the plug hands the key to the windows.
        ASSERT_TRUE(vkey::plugKey("pulled"));
        ASSERT_TRUE(
            zelktest::spinUntil([] { return AppConfig::instance().appTask().currentDevice() != nullptr; }, 30000));
        ASSERT_TRUE(loadEnded(app));
        whenModal<ChanngePinDlg>([&](ChanngePinDlg* dialog) {
            dialogSeen = true;
            dialog->form()->edOldPin()->setText(QStringLiteral("12345678"));
            ASSERT_TRUE(vkey::unplugKey("pulled"));
        });
        press(app, 3);  // returns once a key load's WM_CLOSE has closed the dialog
        EXPECT_TRUE(
            zelktest::spinUntil([] { return AppConfig::instance().appTask().currentDevice() == nullptr; }, 30000));
        app.quit();
    });
    EXPECT_EQ(0, app.run());
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ("12345678", image("pulled").pin);
}

}  // namespace
