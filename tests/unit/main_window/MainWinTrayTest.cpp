// The tray icon: blinking, balloons and the timer that takes them away, activation and its menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>

#include "EventLoopWait.h"
#include "MainWinTray.h"

namespace {

// Renders every icon at 64×64 in one pixel format, so two icons compare equal exactly when their
// pixels match.
QImage iconImage(const QIcon& icon) {
    return icon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage resourceImage(const char* path) {
    return iconImage(QIcon(QString::fromLatin1(path)));
}

class TrayTest : public ::testing::Test {
protected:
    QWidget window;
    // The tray is built with the window as its parent, and its icon stays hidden until show().
    MainWinTray tray{&window};
};

TEST_F(TrayTest, StartsWithTheClientIconTipAndMenu) {
    EXPECT_EQ(resourceImage(":/res/app_icon"), iconImage(tray.trayIcon()->icon()));
    EXPECT_EQ(QString::fromUtf8("数字证书客户端"), tray.trayIcon()->toolTip());
    const QList<QAction*> entries = tray.trayMenu()->actions();
    // Three entries are expected: open, a separator, and quit.
    ASSERT_EQ(3, entries.size());
    EXPECT_EQ(QString::fromUtf8("打开数字证书客户端"), entries[0]->text());
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_EQ(QString::fromUtf8("退出程序"), entries[2]->text());
    EXPECT_EQ(tray.trayMenu(), tray.trayIcon()->contextMenu());
    EXPECT_FALSE(tray.trayIcon()->isVisible());
    tray.show();
    EXPECT_TRUE(tray.trayIcon()->isVisible());
}

TEST_F(TrayTest, BlinkingAlternatesTheTwoKeyIconsAndStoppingRestoresTheClientIcon) {
    const QImage key1 = resourceImage(":/res/key1");
    const QImage key2 = resourceImage(":/res/key2");
    ASSERT_NE(key1, key2);

    tray.setBlinking(true);
    EXPECT_TRUE(tray.blinkTimer().isActive());
    // Blinking runs on a 100 ms timer.
    EXPECT_EQ(100, tray.blinkTimer().interval());
    // Each timer tick swaps the icon, and the first tick after starting gives key1.
    for (const QImage& expected : {key1, key2, key1, key2, key1}) {
        tray.slotTrayIconTimerEvent();
        EXPECT_EQ(expected, iconImage(tray.trayIcon()->icon()));
    }

    // Stopping halts the timer and restores the client icon, but keeps the blink phase.
    tray.setBlinking(false);
    EXPECT_FALSE(tray.blinkTimer().isActive());
    EXPECT_EQ(resourceImage(":/res/app_icon"), iconImage(tray.trayIcon()->icon()));

    // Blinking again goes on where it stopped.
    tray.slotTrayIconTimerEvent();
    // The last tick before stopping showed key1, so the next tick shows key2.
    EXPECT_EQ(key2, iconImage(tray.trayIcon()->icon()));
}

TEST_F(TrayTest, TheBlinkTimerDrivesTheIcon) {
    const QImage key1 = resourceImage(":/res/key1");
    const QImage key2 = resourceImage(":/res/key2");
    bool sawKey1 = false;
    bool sawKey2 = false;
    tray.setBlinking(true);
    // This test checks that the real timer, not manual ticks, alternates both key icons within
    // five seconds.
    EXPECT_TRUE(zelktest::spinUntil(
        [&] {
            const QImage now = iconImage(tray.trayIcon()->icon());
            sawKey1 = sawKey1 || now == key1;
            sawKey2 = sawKey2 || now == key2;
            return sawKey1 && sawKey2;
        },
        5000));
    // Blinking is stopped so the timer does not keep running after the test body ends.
    tray.setBlinking(false);
}

TEST_F(TrayTest, TwoBalloonsInQuickSuccessionRefreshTheIconOnceAfterTheSecond) {
    // Long enough that a loaded machine cannot stall the test past the first balloon's deadline before the
    // second balloon restarts the timer.
    constexpr int kMs = 2000;
    tray.show();
    QElapsedTimer sinceSecond;
    // Stays -1 until a refresh arrives.
    qint64 refreshedAt = -1;
    int refreshes = 0;
    QObject::connect(&tray, &MainWinTray::sigRefreshed, [&] {
        ++refreshes;
        refreshedAt = sinceSecond.elapsed();
    });

    tray.showMessage(QString::fromUtf8("第一条"), kMs);
    // With 300 ms between the balloons, the first balloon's deadline would fall 1700 ms after the
    // second.
    zelktest::spinFor(300);
    sinceSecond.start();
    tray.showMessage(QString::fromUtf8("第二条"), kMs);
    EXPECT_TRUE(tray.balloonShown());

    EXPECT_TRUE(zelktest::spinUntil([&] { return refreshes > 0; }, 5000));
    // After the first refresh, the test waits twice the balloon time so any second refresh would
    // be counted.
    zelktest::spinFor(kMs * 2);
    EXPECT_EQ(1, refreshes);
    // Qt's coarse timers may fire up to 5 % early (and a little more with rounding); the first balloon's
    // deadline, kMs - 300 after the second, stays well below this bound.
    EXPECT_GE(refreshedAt, kMs * 90 / 100);
    EXPECT_FALSE(tray.balloonShown());
    EXPECT_FALSE(tray.balloonTimer().isActive());
    EXPECT_TRUE(tray.trayIcon()->isVisible());
}

TEST_F(TrayTest, ABalloonWithoutTimeIsLeftToTheSystem) {
    QSignalSpy refreshed(&tray, &MainWinTray::sigRefreshed);
    // A time of 0 shows the balloon without starting the balloon timer.
    tray.showMessage(QStringLiteral("x"), 0);
    EXPECT_TRUE(tray.balloonShown());
    EXPECT_FALSE(tray.balloonTimer().isActive());
    // A timer that fires with no balloon shown leaves the icon alone.
    tray.slotTrayMessageShowTimer();
    tray.slotTrayMessageShowTimer();
    EXPECT_EQ(1, refreshed.count());
}

TEST_F(TrayTest, AClickOrDoubleClickOpensTheWindowOtherActivationsDoNot) {
    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        int opens;
    };
    for (const Case& c :
         {Case{QSystemTrayIcon::Trigger, 1}, Case{QSystemTrayIcon::DoubleClick, 1}, Case{QSystemTrayIcon::Context, 0},
          Case{QSystemTrayIcon::MiddleClick, 0}, Case{QSystemTrayIcon::Unknown, 0}}) {
        SCOPED_TRACE(c.reason);
        QSignalSpy open(&tray, &MainWinTray::sigOpenRequested);
        QSignalSpy quit(&tray, &MainWinTray::sigQuitRequested);
        // Emitting activated directly stands in for the system reporting a click. Only Trigger and
        // DoubleClick ask to open, and no reason asks to quit.
        emit tray.trayIcon()->activated(c.reason);
        EXPECT_EQ(c.opens, open.count());
        EXPECT_EQ(0, quit.count());
    }
}

TEST_F(TrayTest, MenuEntriesAskToOpenAndToQuit) {
    QSignalSpy open(&tray, &MainWinTray::sigOpenRequested);
    QSignalSpy quit(&tray, &MainWinTray::sigQuitRequested);
    // Each menu entry emits only its own request signal.
    tray.quitAction()->trigger();
    EXPECT_EQ(0, open.count());
    EXPECT_EQ(1, quit.count());
    tray.openAction()->trigger();
    EXPECT_EQ(1, open.count());
}

}  // namespace
