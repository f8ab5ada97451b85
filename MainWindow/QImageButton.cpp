/*
 * Shows the normal or the hover pixmap as the whole button, swapping them on enter and leave, and
 * reports a press as sigClicked carrying the button itself.
 */
#include "QImageButton.h"

#include "WindowConstants.h"

QImageButton::QImageButton(const QString& normalImage, const QString& hoverImage, QWidget* parent,
                           const QVariant& buttonId)
    : QToolButton(parent), buttonId_(buttonId), normalPixmap_(normalImage), hoverPixmap_(hoverImage) {
    setStyleSheet(zelkui::kBorderlessToolButton);
    setIconSize(normalPixmap_.size());
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIcon(QIcon(normalPixmap_));
    setCursor(Qt::PointingHandCursor);
    // Emits on the press, before any release, so a press that ends off the button still counts.
    connect(this, &QToolButton::pressed, this, &QImageButton::slot_pressed);
}

QSize QImageButton::sizeHint() const {
    return normalPixmap_.size();
}

void QImageButton::slot_pressed() {
    emit sigClicked(this);
}

void QImageButton::enterEvent(QEvent* event) {
    // The flag keeps repeated enter events from rebuilding the icon.
    if (!hovered_) {
        hovered_ = true;
        setIcon(QIcon(hoverPixmap_));
    }
    QToolButton::enterEvent(event);
}

void QImageButton::leaveEvent(QEvent* event) {
    if (hovered_) {
        hovered_ = false;
        setIcon(QIcon(normalPixmap_));
    }
    QToolButton::leaveEvent(event);
}
