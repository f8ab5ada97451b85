// The renewal wait notice against the renewal double: it closes once the renewal program shows its dialog
// or no longer runs, and stays while the program runs with its dialog hidden or not yet shown.
#include <gtest/gtest.h>

#include <QLabel>

#include "CompanionNames.h"
#include "CompanionPrograms.h"
#include "CompanionRecords.h"
#include "EventLoopWait.h"
#include "NotifyDlg.h"
#include "ProcessRunner.h"
#include "SettingsFile.h"
#include "TempSysRoot.h"
#include "plat/window.h"

namespace {

class NotifyDlgTest : public ::testing::Test {
protected:
    void TearDown() override {
        CompanionPrograms::terminate(companion::kRenewal);
        qunsetenv("ZELK_RENEW_DIALOG");
    }

    // Starts the renewal double with its dialog shown as `how` says.
    void startRenewal(const char* how) {
        qputenv("ZELK_RENEW_DIALOG", how);
        programs_.launch(companion::kRenewal, binFolder_, "", false);
        ASSERT_TRUE(zelktest::waitFor([] { return CompanionPrograms::isRunning(companion::kRenewal); }, 20000));
    }
    static bool dialogShown() {
        const plat::WindowHandle w = plat::findWindow(companion::kRenewalDialogClass, companion::kRenewalDialogTitle);
        return w != 0 && plat::isWindowVisible(w);
    }

    zelktest::TempSysRoot root_;
    std::string binFolder_ = zelktest::binPath("");
    SettingsFile settings_{root_.file("global.json")};
    CompanionPrograms programs_{binFolder_, root_.path(), settings_};
};

TEST_F(NotifyDlgTest, FormAndRoundedMask) {
    NotifyDlg notice;
    EXPECT_EQ(QSize(450, 90), notice.size());
    EXPECT_EQ(QString::fromUtf8("正在检查证书更新,请不要拔出KEY······"), notice.message()->text());
    EXPECT_TRUE(notice.windowFlags() & Qt::FramelessWindowHint);
    notice.show();
    ASSERT_TRUE(zelktest::spinUntil([&] { return !notice.mask().isEmpty(); }));
    EXPECT_FALSE(notice.mask().contains(QPoint(0, 0)));  // the corners are cut away
    EXPECT_TRUE(notice.mask().contains(QPoint(225, 45)));
}

TEST_F(NotifyDlgTest, ClosesWhenTheRenewalProgramExitsBeforeShowingItsDialog) {
    qputenv("ZELK_RENEW_DIALOG", "exit");
    programs_.launch(companion::kRenewal, binFolder_, "", false);
    // The double records its start and ends; the notice, run as the client runs it, returns on its own.
    ASSERT_TRUE(zelktest::waitFor(
        [&] {
            return zelktest::companionStarts(root_.path(), companion::kRenewal).size() == 1 &&
                   !CompanionPrograms::isRunning(companion::kRenewal);
        },
        20000));
    NotifyDlg notice;
    QTimer::singleShot(30000, &notice, [&notice] { notice.done(7); });  // a hang fails the test, not the run
    EXPECT_EQ(0, notice.exec());
}

TEST_F(NotifyDlgTest, EachPollClosesOnlyOnceTheDialogShows) {
    startRenewal("late:1500");
    NotifyDlg notice;
    notice.show();
    notice.timerCheckKeyRenewWindow();
    EXPECT_TRUE(notice.isVisible());  // running, dialog not yet there
    ASSERT_TRUE(zelktest::waitFor(&dialogShown, 20000));
    notice.timerCheckKeyRenewWindow();
    EXPECT_FALSE(notice.isVisible());
    EXPECT_EQ(0, notice.result());
}

TEST_F(NotifyDlgTest, StaysWhileTheDialogIsHiddenAndTheProgramRuns) {
    startRenewal("hidden");
    ASSERT_TRUE(zelktest::waitFor(
        [] { return plat::findWindow(companion::kRenewalDialogClass, companion::kRenewalDialogTitle) != 0; }, 20000));
    NotifyDlg notice;
    notice.show();
    notice.timerCheckKeyRenewWindow();
    EXPECT_TRUE(notice.isVisible());
    ASSERT_TRUE(CompanionPrograms::terminate(companion::kRenewal));
    ASSERT_TRUE(zelktest::waitFor([] { return !CompanionPrograms::isRunning(companion::kRenewal); }, 20000));
    notice.timerCheckKeyRenewWindow();
    EXPECT_FALSE(notice.isVisible());
}

TEST_F(NotifyDlgTest, DialogShownAtOnceEndsTheModalWait) {
    startRenewal("shown");
    ASSERT_TRUE(zelktest::waitFor(&dialogShown, 20000));
    NotifyDlg notice;
    QTimer::singleShot(30000, &notice, [&notice] { notice.done(7); });
    EXPECT_EQ(0, notice.exec());
}

}  // namespace
