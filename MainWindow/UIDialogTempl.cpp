/*
 * A frameless dialog on FramelessFrame with no corner radius. It builds its layout with a 2-pixel
 * margin, maps title-bar signals to overridable slots, lets the frame claim mouse events first,
 * and masks itself only once a corner radius is set.
 */
#include "UIDialogTempl.h"

#include <QMouseEvent>

#include "TitleBarTempl.h"
#include "WindowConstants.h"

UIDialogTempl::UIDialogTempl(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::Dialog | Qt::FramelessWindowHint), frame_(this, 0) {}

void UIDialogTempl::buildLayout() {
    frame_.buildLayout(zelkui::kDialogMargin);
}

void UIDialogTempl::connectTitleBar() {
    TitleBarTempl* bar = frame_.titleBar();
    if (!bar) return;
    connect(bar, &TitleBarTempl::signal_close, this, &UIDialogTempl::slotCloseWindow);
    connect(bar, &TitleBarTempl::signal_min, this, &UIDialogTempl::slotMinimizeWindow);
    connect(bar, &TitleBarTempl::signal_max, this, &UIDialogTempl::slotMaxmizeWindow);
    // Both slots run on one signal_max, maximise first and restore second, so with these base
    // slots the dialog ends in its normal state.
    connect(bar, &TitleBarTempl::signal_max, this, &UIDialogTempl::slotRestore);
    connect(bar, &TitleBarTempl::signal_menu, this, &UIDialogTempl::slotMenuWindow);
}

void UIDialogTempl::slotCloseWindow() {
    close();
}
void UIDialogTempl::slotMinimizeWindow() {
    showMinimized();
}
void UIDialogTempl::slotMaxmizeWindow() {
    showMaximized();
}
void UIDialogTempl::slotRestore() {
    showNormal();
}
void UIDialogTempl::slotMenuWindow() {}

void UIDialogTempl::mousePressEvent(QMouseEvent* event) {
    // An event the frame does not take is ignored, so it goes on to the parent widget.
    if (!frame_.edgePress(*event)) event->ignore();
}

void UIDialogTempl::mouseMoveEvent(QMouseEvent* event) {
    if (!frame_.edgeMove(*event)) event->ignore();
}

void UIDialogTempl::mouseReleaseEvent(QMouseEvent* event) {
    if (!frame_.edgeRelease(*event)) event->ignore();
}

// Unlike the main view, a dialog toggles whether or not it is resizable.
void UIDialogTempl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && frame_.toggleMaximized(event->pos())) return;
    event->ignore();
}

void UIDialogTempl::paintEvent(QPaintEvent* event) {
    // The constructor gives a radius of 0, so a dialog is masked only after setCornerRadius.
    if (frame_.cornerRadius() != 0) frame_.applyMask();
    QDialog::paintEvent(event);
}
