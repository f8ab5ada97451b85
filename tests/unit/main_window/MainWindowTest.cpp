// The main window: how it is put together, what its navigation, keys, quit question and minimise button do,
// and the window endpoint that other processes reach.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <vector>

#include "ActivityLabel.h"
#include "EventLoopWait.h"
#include "MainToolBar.h"
#include "MainWinStatusBar.h"
#include "MainWinTitleBar.h"
#include "MainWinTray.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "QImageButton.h"
#include "SettingsMenu.h"
#include "plat/window.h"

namespace {

// Compared exactly, including the CRLF line breaks.
const QString kQuitQuestion = QString::fromUtf8("退出程序后，您KEY内的证书将不能自动注册！\r\n\r\n确定退出吗？");

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { MsgBox::clearShown(); }

    // Finds the toolbar button whose id equals the one asked for, or returns nullptr when no
    // button has that id.
    QImageButton* navButton(unsigned id) const {
        for (QImageButton* b : window.findChild<MainToolBar*>()->buttons()) {
            if (b->buttonId().toUInt() == id) return b;
        }
        return nullptr;
    }

    // Looks up the window natively by class and title, as another process would.
    static plat::WindowHandle endpoint() { return plat::findWindow("QWidget", "数字证书客户端"); }

    MainWindow window;
};

// The window is fixed at 1000×705 and frameless. It stays hidden after construction while the tray
// icon is already visible.
TEST_F(MainWindowTest, IsAFixedSizeWindowWithItsPartsStackedAndStaysHidden) {
    EXPECT_EQ(QString::fromUtf8("数字证书客户端"), window.windowTitle());
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(QSize(1000, 705), window.minimumSize());
    EXPECT_EQ(QSize(1000, 705), window.maximumSize());
    EXPECT_FALSE(window.isResizable());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.tray()->trayIcon()->isVisible());

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(QSize(1000, 705), window.size());
    // The parts stack without gaps: title bar 53 px, toolbar 116 px, web container 511 px and
    // status bar 25 px, which add up to 705.
    EXPECT_EQ(QRect(0, 0, 1000, 53), window.titleBar()->geometry());
    EXPECT_NE(nullptr, qobject_cast<MainWinTitleBar*>(window.titleBar()));
    EXPECT_EQ(QRect(0, 53, 1000, 116), window.toolBar()->geometry());
    EXPECT_EQ(window.webContainer(), window.centralWidget());
    EXPECT_EQ(QRect(0, 169, 1000, 511), window.webContainer()->geometry());
    EXPECT_EQ(QRect(0, 680, 1000, 25), window.keyStatusBar()->geometry());
    EXPECT_EQ(window.keyStatusBar(), window.statusBar());
}

TEST_F(MainWindowTest, PaintsTheBannerBehindTheTitleBarWithSquareCorners) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage banner = QImage(":/res/banner").convertToFormat(QImage::Format_RGB32);
    // The corner and a point of the banner away from the title bar's buttons.
    for (const QPoint& p : {QPoint(0, 0), QPoint(300, 20), QPoint(999, 52)}) {
        SCOPED_TRACE(p.x());
        // The points checked are the corner, a point clear of the title bar's buttons, and the
        // last pixel of the title bar's bottom row.
        EXPECT_EQ(banner.pixel(p), shot.pixel(p));
    }
    // An empty mask means no rounded clip is applied, so the corners stay square.
    EXPECT_TRUE(window.mask().isEmpty());
}

TEST_F(MainWindowTest, IsAWindowOtherProcessesFindFromItsConstruction) {
    const plat::WindowHandle handle = endpoint();
    // The native window exists from construction, before show, and is not yet visible.
    ASSERT_NE(0u, handle);
    EXPECT_FALSE(plat::isWindowVisible(handle));

    std::vector<plat::WinMessage> received;
    window.setWindowMessageHandler([&](const plat::WinMessage& m) { received.push_back(m); });
    // Message 1135 carries wParam 7 and a negative lParam, to check that the sign survives
    // delivery.
    ASSERT_EQ(plat::kOk, plat::postMessage(handle, 1135, 7, -3));
    ASSERT_TRUE(zelktest::spinUntil([&] { return !received.empty(); }, 5000));
    EXPECT_EQ(1135u, received[0].message);
    EXPECT_EQ(7u, received[0].wParam);
    EXPECT_EQ(-3, received[0].lParam);

    // Showing the window through this slot makes it visible both to Qt and to the native lookup.
    window.slotShowMainWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(zelktest::spinUntil([&] { return plat::isWindowVisible(handle); }, 5000));
}

TEST_F(MainWindowTest, NavigationButtonsAskForTheirOperationsAndTheQrCodeForNothing) {
    QSignalSpy renew(&window, &MainWindow::sigRenewalCheck);
    QSignalSpy pin(&window, &MainWindow::sigChangePin);
    QSignalSpy update(&window, &MainWindow::sigSoftwareUpdate);
    QSignalSpy about(&window, &MainWindow::sigAbout);
    QSignalSpy message(&window, &MainWindow::sigMessageView);
    QSignalSpy quit(&window, &MainWindow::sigQuit);
    const std::vector<QSignalSpy*> all = {&renew, &pin, &update, &about, &message, &quit};
    struct Case {
        unsigned id;
        QSignalSpy* expected;
    };
    for (const Case& c :
         {Case{1, &renew}, Case{3, &pin}, Case{4, &update}, Case{11, &message}, Case{5, &about}, Case{9, nullptr}}) {
        SCOPED_TRACE(c.id);
        // All spies are cleared for each case, so each count reflects only that button.
        for (QSignalSpy* spy : all) spy->clear();
        QImageButton* button = navButton(c.id);
        ASSERT_NE(nullptr, button);
        // A press followed by a release makes the click the button reacts to.
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        for (QSignalSpy* spy : all) EXPECT_EQ(spy == c.expected ? 1 : 0, spy->count());
    }
    // None of the navigation buttons showed a message box.
    EXPECT_TRUE(MsgBox::shown().isEmpty());

    // A pointer that is none of the bar's buttons is ignored.
    QImageButton stranger(":/res/aa_nor_1", ":/res/aa_hov_1", nullptr, QVariant(1u));
    // The stranger has id 1, the same as the renewal button, yet it is ignored. Buttons are
    // matched as the bar's own objects, not by id.
    window.slotNavButtonClick(&stranger);
    EXPECT_EQ(0, renew.count());
}

TEST_F(MainWindowTest, F2OpensTheTraceLogF3AsksForTheMessageViewOtherKeysNothing) {
    QSignalSpy traceLog(&window, &MainWindow::sigOpenTraceLog);
    QSignalSpy message(&window, &MainWindow::sigMessageView);
    QTest::keyClick(&window, Qt::Key_F2);
    EXPECT_EQ(1, traceLog.count());
    EXPECT_EQ(0, message.count());
    QTest::keyClick(&window, Qt::Key_F3);
    EXPECT_EQ(1, message.count());
    // Only F2 and F3 have a meaning, so none of these other keys changes either count.
    for (Qt::Key key : {Qt::Key_F1, Qt::Key_F4, Qt::Key_Escape, Qt::Key_A}) QTest::keyClick(&window, key);
    EXPECT_EQ(1, traceLog.count());
    EXPECT_EQ(1, message.count());
}

TEST_F(MainWindowTest, DecliningTheQuitQuestionKeepsEverythingRunning) {
    window.show();
    window.setTrayBlinking(true);
    QSignalSpy quit(&window, &MainWindow::sigQuit);

    // From the tray, from the settings menu and by closing the window.
    MsgBox::setNextAnswer(QMessageBox::No);
    // The quit entry in the tray asks the question, and the answer No stops the quit.
    window.tray()->quitAction()->trigger();
    MsgBox::setNextAnswer(QMessageBox::No);
    // The fourth settings action is the menu's quit entry.
    window.settingsMenu()->settingsActions()[3]->trigger();
    MsgBox::setNextAnswer(QMessageBox::No);
    // close() returns false because a declined question ignores the close event.
    EXPECT_FALSE(window.close());

    EXPECT_EQ(0, quit.count());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.tray()->trayIcon()->isVisible());
    EXPECT_TRUE(window.tray()->blinkTimer().isActive());
    // The window stays visible, the tray keeps blinking, and the native window is still there.
    EXPECT_NE(0u, endpoint());

    // Each of the three paths asked the same question exactly once.
    ASSERT_EQ(3, MsgBox::shown().size());
    for (const MsgBox::Record& r : MsgBox::shown()) {
        EXPECT_EQ(QMessageBox::Question, r.icon);
        EXPECT_EQ(QString::fromUtf8("确认"), r.title);
        EXPECT_EQ(kQuitQuestion, r.text);
        EXPECT_EQ(QMessageBox::Ok | QMessageBox::No, r.buttons);
    }
}

TEST_F(MainWindowTest, QuitQuestionDefaultsToNo) {
    // Unanswered, the box takes its default button (main.cpp).
    QSignalSpy quit(&window, &MainWindow::sigQuit);
    // No next answer is set here, so the box falls back to its default button.
    window.slotQuitApp();
    EXPECT_EQ(0, quit.count());
    EXPECT_EQ(1, MsgBox::shown().size());
}

TEST_F(MainWindowTest, ConfirmingQuitAsksTheApplicationToQuitOnEveryPath) {
    QSignalSpy quit(&window, &MainWindow::sigQuit);
    MsgBox::setNextAnswer(QMessageBox::Ok);
    window.tray()->quitAction()->trigger();
    EXPECT_EQ(1, quit.count());
    MsgBox::setNextAnswer(QMessageBox::Ok);
    window.settingsMenu()->settingsActions()[3]->trigger();
    EXPECT_EQ(2, quit.count());

    window.show();
    MsgBox::setNextAnswer(QMessageBox::Ok);
    // Confirming accepts the close event, so the window hides and one more quit request is
    // emitted.
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(3, quit.count());
}

TEST_F(MainWindowTest, MinimisingClosesTheCertificateWindowAndLeavesOnlyTheTray) {
    std::vector<plat::WinMessage> received;
    // A second native window whose title the main window looks for when it is minimised.
    plat::WindowEndpoint other("QWidget", "数字证书", true);
    other.setHandler([&](const plat::WinMessage& m) { received.push_back(m); });

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Emitting the title bar's signal directly stands in for a click on its minimise button.
    emit window.titleBar()->signal_min();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.tray()->trayIcon()->isVisible());
    ASSERT_TRUE(zelktest::spinUntil([&] { return !received.empty(); }, 5000));
    // Minimising posts a close message to the certificate window, and the main window's own native
    // window ends up hidden.
    EXPECT_EQ(plat::kWmClose, received[0].message);
    EXPECT_TRUE(zelktest::spinUntil([&] { return !plat::isWindowVisible(endpoint()); }, 5000));

    // Shown again from the tray, it comes back in its normal state.
    window.tray()->slotIconActivated(QSystemTrayIcon::Trigger);
    // Activating the tray with a click shows the window again in its normal state, not minimised.
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(MainWindowTest, MinimisingWithoutTheCertificateWindowOnlyHides) {
    window.show();
    window.slotMinimizeWindow();
    EXPECT_FALSE(window.isVisible());
    // With no certificate window present, minimising just hides, and the native window still
    // exists.
    EXPECT_NE(0u, endpoint());
}

TEST_F(MainWindowTest, TheMenuButtonPopsTheSettingsMenuUnderItself) {
    // Where the whole menu fits on the (small) offscreen screen, so that it is not moved to fit.
    window.move(-700, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPoint shownAt;
    // The menu runs its own event loop, so a timer inside that loop records the popup's position
    // and then closes it.
    QTimer::singleShot(100, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shownAt = popup->pos();
            popup->close();
        }
    });
    emit window.titleBar()->signal_menu();  // returns when the menu has closed
    // The menu opens at window-local (869, 25): x is 999 − 130, and y is halfway down the 53 px
    // title bar.
    EXPECT_EQ(window.mapToGlobal(QPoint(999 - 130, 25)), shownAt);
}

TEST_F(MainWindowTest, KeyInfoFillsAndClearsTheStatusBarInBlue) {
    window.showKeyInfo(QStringLiteral("M-123"), QStringLiteral("T-456"));
    EXPECT_EQ("M-123", window.keyStatusBar()->mediumId()->text());
    EXPECT_EQ("T-456", window.keyStatusBar()->trustId()->text());
    EXPECT_EQ("QLabel {color:blue;}", window.keyStatusBar()->trustId()->styleSheet());
    // Empty strings clear both number labels.
    window.showKeyInfo(QString(), QString());
    EXPECT_EQ("", window.keyStatusBar()->mediumId()->text());
    EXPECT_EQ("", window.keyStatusBar()->trustId()->text());
}

TEST_F(MainWindowTest, TrayOperationsReachTheTray) {
    QSignalSpy refreshed(window.tray(), &MainWinTray::sigRefreshed);
    window.setTrayBlinking(true);
    EXPECT_TRUE(window.tray()->blinkTimer().isActive());
    window.setTrayBlinking(false);
    EXPECT_FALSE(window.tray()->blinkTimer().isActive());
    window.showTrayMessage(QStringLiteral("x"), 4000);
    // The balloon time becomes the balloon timer's interval.
    EXPECT_EQ(4000, window.tray()->balloonTimer().interval());
    window.refreshTrayIcon();
    // refreshTrayIcon emits sigRefreshed once per call.
    EXPECT_EQ(1, refreshed.count());
}

}  // namespace
