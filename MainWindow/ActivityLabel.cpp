/*
 * Label that emits clicked when the left button is released over it, after QLabel's own release
 * handling.
 */
#include "ActivityLabel.h"

#include <QMouseEvent>

ActivityLabel::ActivityLabel(QWidget* parent) : QLabel(parent) {
    setMouseTracking(true);
}

void ActivityLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) emit clicked();
}
