/*
 * Wraps a QSystemTrayIcon owned by the window, with a two-entry menu whose actions re-emit as
 * sigOpenRequested and sigQuitRequested; a click or double click on the icon triggers the open
 * action too. Two member timers drive the rest. blinkTimer_ cycles the icon through blinkIcons_
 * until setBlinking(false) restores the application icon. balloonTimer_ is stopped at its first
 * timeout and then calls refresh(), which emits sigRefreshed. balloonShown_ links showMessage() to
 * that timeout, so a timeout with no balloon pending does nothing.
 */
#include "MainWinTray.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "ClientNames.h"

namespace {

constexpr const char* kAppIcon = ":/res/app_icon";
constexpr const char* kBlinkIcon1 = ":/res/key1";
constexpr const char* kBlinkIcon2 = ":/res/key2";
constexpr const char* kOpenText = "打开数字证书客户端";
constexpr const char* kQuitText = "退出程序";
constexpr const char* kBalloonTitle = "提示";
// With two images, each one stays for 100 ms, giving a 200 ms cycle.
constexpr int kBlinkIntervalMs = 100;
// How long the system shows a balloon by itself; the balloon timer may take it away earlier or later.
constexpr int kBalloonDisplayMs = 1000;

}  // namespace

MainWinTray::MainWinTray(QWidget* window)
    : QObject(window),
      openAction_(new QAction(QString::fromUtf8(kOpenText), this)),
      quitAction_(new QAction(QString::fromUtf8(kQuitText), this)),
      trayIcon_(new QSystemTrayIcon(window)),
      trayMenu_(new QMenu(window)),
      blinkIcons_{QIcon(QString::fromLatin1(kBlinkIcon1)), QIcon(QString::fromLatin1(kBlinkIcon2))} {
    connect(openAction_, &QAction::triggered, this, &MainWinTray::sigOpenRequested);
    connect(quitAction_, &QAction::triggered, this, &MainWinTray::sigQuitRequested);

    trayMenu_->addAction(openAction_);
    trayMenu_->addSeparator();
    trayMenu_->addAction(quitAction_);
    trayIcon_->setToolTip(QString::fromUtf8(client::kMainWindowTitle));
    trayIcon_->setIcon(QIcon(QString::fromLatin1(kAppIcon)));
    trayIcon_->setContextMenu(trayMenu_);

    connect(trayIcon_, &QSystemTrayIcon::activated, this, &MainWinTray::slotIconActivated);
    connect(&blinkTimer_, &QTimer::timeout, this, &MainWinTray::slotTrayIconTimerEvent);
    connect(&balloonTimer_, &QTimer::timeout, this, &MainWinTray::slotTrayMessageShowTimer);
}

// The menu is a child of the window, which may outlive this object during its own destruction.
MainWinTray::~MainWinTray() {
    trayIcon_->setContextMenu(nullptr);
}

void MainWinTray::show() {
    trayIcon_->show();
}

void MainWinTray::setBlinking(bool on) {
    if (on) {
        blinkTimer_.start(kBlinkIntervalMs);
        return;
    }
    blinkTimer_.stop();
    // blinkCounter_ is not reset, so the next blinking run starts at the image where this one
    // stopped.
    trayIcon_->setIcon(QIcon(QString::fromLatin1(kAppIcon)));
}

void MainWinTray::slotTrayIconTimerEvent() {
    if (blinkCount_ == 0) blinkCount_ = blinkIcons_.size();
    // With two icons, tick one shows index 0 and sets the counter to 1, and tick two shows index 1
    // and wraps it to 0.
    trayIcon_->setIcon(blinkIcons_.at(blinkCounter_ % blinkCount_));
    // Wraps within the list, so the counter never overflows however long a read blinks.
    blinkCounter_ = (blinkCounter_ + 1) % blinkCount_;
}

void MainWinTray::showMessage(const QString& text, int ms) {
    // The system timeout is always kBalloonDisplayMs; the caller's ms only drives balloonTimer_.
    trayIcon_->showMessage(QString::fromUtf8(kBalloonTitle), text, QSystemTrayIcon::Information, kBalloonDisplayMs);
    balloonShown_ = true;
    // QTimer::start restarts a running timer, so the delay counts from the latest balloon; with ms
    // 0, a timeout already pending still fires.
    if (ms != 0) balloonTimer_.start(ms);
}

void MainWinTray::slotTrayMessageShowTimer() {
    // Stopped on the first timeout so that the repeating QTimer behaves as a one-shot.
    balloonTimer_.stop();
    // No balloon since the last refresh means there is nothing to take away.
    if (!balloonShown_) return;
    refresh();
    balloonShown_ = false;
}

void MainWinTray::refresh() {
    trayIcon_->hide();
    trayIcon_->show();
    emit sigRefreshed();
}

void MainWinTray::slotIconActivated(QSystemTrayIcon::ActivationReason reason) {
    // Trigger is a single click; a Context request is left to the context menu.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) openAction_->trigger();
}
