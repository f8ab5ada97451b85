/*
 * Shows a frameless orange notice with one message label and polls every kPollMs from construction
 * on. The dialog ends with done(0) once the renewal program's dialog window is visible or the
 * renewal program is no longer running. Its rounded shape comes from a mask set on each paint.
 */
#include "NotifyDlg.h"

#include <QFont>
#include <QLabel>

#include "CompanionNames.h"
#include "CompanionPrograms.h"
#include "WindowMask.h"
#include "plat/window.h"

namespace {
constexpr int kCornerRadius = 8;

QFont yaheiFont(int points) {
    QFont font(QString::fromUtf8("微软雅黑"), points);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}
}  // namespace

NotifyDlg::NotifyDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("NotifyDlg"));
    resize(450, 90);
    setFont(yaheiFont(10));
    setStyleSheet(QStringLiteral("background-color: rgb(255, 170, 127);"));
    lbMessage_ = new QLabel(QString::fromUtf8("正在检查证书更新,请不要拔出KEY······"), this);
    lbMessage_->setObjectName(QStringLiteral("lbMessage"));
    lbMessage_->setGeometry(20, 30, 410, 30);
    lbMessage_->setFont(yaheiFont(12));
    connect(&timer_, &QTimer::timeout, this, &NotifyDlg::timerCheckKeyRenewWindow);
    timer_.start(kPollMs);
}

void NotifyDlg::timerCheckKeyRenewWindow() {
    const plat::WindowHandle dialog = plat::findWindow(companion::kRenewalDialogClass, companion::kRenewalDialogTitle);
    const bool dialogShown = dialog != 0 && plat::isWindowVisible(dialog);
    // Polling goes on only while the dialog is not visible and the program runs; a zero handle
    // counts as not shown.
    if (!dialogShown && CompanionPrograms::isRunning(companion::kRenewal)) return;
    // Stopped before done(0), so no further poll runs after the dialog has ended.
    timer_.stop();
    done(0);
}

void NotifyDlg::paintEvent(QPaintEvent* event) {
    // Rebuilt from the current size on each paint, so the mask follows any resize.
    setMask(zelkui::roundedWindowMask(size(), kCornerRadius, false));
    QDialog::paintEvent(event);
}
