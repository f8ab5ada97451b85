/*
 * A frameless top-level frame on FramelessFrame with 7-pixel rounded corners and no margin.
 * Title-bar signals go to overridable slots, mouse events go to the frame first, and each close is
 * reported through sigClosed.
 */
#include "UIMainViewTempl.h"

#include <QCloseEvent>
#include <QMouseEvent>

#include "TitleBarTempl.h"
#include "WindowConstants.h"

UIMainViewTempl::UIMainViewTempl(QWidget* parent, Qt::WindowFlags flags)
    : QFrame(parent, flags | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint),
      frame_(this, zelkui::kMainViewCornerRadius) {}

void UIMainViewTempl::buildLayout() {
    frame_.buildLayout(zelkui::kMainViewMargin);
}

void UIMainViewTempl::connectTitleBar() {
    TitleBarTempl* bar = frame_.titleBar();
    if (!bar) return;
    connect(bar, &TitleBarTempl::signal_close, this, &UIMainViewTempl::slotCloseWindow);
    connect(bar, &TitleBarTempl::signal_min, this, &UIMainViewTempl::slotMinimizeWindow);
    connect(bar, &TitleBarTempl::signal_max, this, &UIMainViewTempl::slotMaxmizeWindow);
    // signal_max calls the maximise slot and then the restore slot, so with these base slots the
    // window ends in its normal state.
    connect(bar, &TitleBarTempl::signal_max, this, &UIMainViewTempl::slotRestore);
    connect(bar, &TitleBarTempl::signal_menu, this, &UIMainViewTempl::slotMenuWindow);
}

void UIMainViewTempl::slotCloseWindow() {
    close();
}
void UIMainViewTempl::slotMinimizeWindow() {
    showMinimized();
}
void UIMainViewTempl::slotMaxmizeWindow() {
    showMaximized();
}
void UIMainViewTempl::slotRestore() {
    showNormal();
}
void UIMainViewTempl::slotMenuWindow() {}

void UIMainViewTempl::mousePressEvent(QMouseEvent* event) {
    // When the frame does not take the press, ignoring it passes it to the parent widget; the same
    // holds for move and release.
    if (!frame_.edgePress(*event)) event->ignore();
}

void UIMainViewTempl::mouseMoveEvent(QMouseEvent* event) {
    if (!frame_.edgeMove(*event)) event->ignore();
}

void UIMainViewTempl::mouseReleaseEvent(QMouseEvent* event) {
    if (!frame_.edgeRelease(*event)) event->ignore();
}

void UIMainViewTempl::mouseDoubleClickEvent(QMouseEvent* event) {
    // A main view that is not resizable keeps its place on a double click.
    if (frame_.resizable() && event->button() == Qt::LeftButton && frame_.toggleMaximized(event->pos())) return;
    event->ignore();
}

void UIMainViewTempl::paintEvent(QPaintEvent* event) {
    // The mask is applied on every paint, unlike the dialog, which skips it at radius 0.
    frame_.applyMask();
    QFrame::paintEvent(event);
}

void UIMainViewTempl::closeEvent(QCloseEvent* event) {
    // Listeners hear of the close before the base handling of the event.
    emit sigClosed();
    QFrame::closeEvent(event);
}
