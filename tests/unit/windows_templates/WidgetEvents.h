#pragma once
// Mouse events sent straight to a widget, with the global position the event carries. Sent events that a
// widget ignores travel up to its parents as real ones do, so the window sees what its bars leave.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace wintest {

inline bool sendMouse(QWidget* widget, QEvent::Type type, const QPoint& local, const QPoint& global,
                      Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

inline void press(QWidget* widget, const QPoint& local, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(widget, QEvent::MouseButtonPress, local, widget->mapToGlobal(local), button, button);
}

inline void release(QWidget* widget, const QPoint& local, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(widget, QEvent::MouseButtonRelease, local, widget->mapToGlobal(local), button, Qt::NoButton);
}

inline void doubleClick(QWidget* widget, const QPoint& local) {
    sendMouse(widget, QEvent::MouseButtonDblClick, local, widget->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton);
}

// A move to `global` while `buttons` are held; the local position is taken from where the widget is now.
inline void moveTo(QWidget* widget, const QPoint& global, Qt::MouseButtons buttons = Qt::LeftButton) {
    sendMouse(widget, QEvent::MouseMove, widget->mapFromGlobal(global), global, Qt::NoButton, buttons);
}

// Left-button drag of `widget` from `local` by `delta`, in two steps as a real mouse moves.
inline void drag(QWidget* widget, const QPoint& local, const QPoint& delta) {
    const QPoint start = widget->mapToGlobal(local);
    press(widget, local);
    moveTo(widget, start + delta / 2);
    moveTo(widget, start + delta);
    const QPoint end = widget->mapFromGlobal(start + delta);
    sendMouse(widget, QEvent::MouseButtonRelease, end, start + delta, Qt::LeftButton, Qt::NoButton);
}

inline QImage argb(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace wintest
