/*
 * Keeps the frame state of a frameless window and acts on the window it was given. buildLayout
 * stacks only the parts set before it, so the setters must come first. toggleMaximized swaps
 * between the saved geometry and the screen's available area. applyMask rebuilds the mask only
 * when the size or radius changed. Edge resizing runs press, move, release: press records the
 * edges under the cursor, the start geometry and the global press point. Move recomputes the
 * geometry from that start plus the mouse delta, and release ends the drag.
 */
#include "FramelessFrame.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "TitleBarTempl.h"
#include "WindowConstants.h"
#include "WindowMask.h"

FramelessFrame::FramelessFrame(QWidget* window, int cornerRadius) : window_(window), cornerRadius_(cornerRadius) {}

// Turning resizing off also drops a drag under way and restores the arrow cursor.
void FramelessFrame::setResizable(bool on) {
    resizable_ = on;
    if (!on) {
        resizeEdges_ = 0;
        showEdgeCursor(0);
    }
}

void FramelessFrame::buildLayout(int margin) {
    layout_ = new QVBoxLayout(window_);
    // Bars take the full width at a fixed height; the central widget keeps its own vertical policy
    // and so gets the remaining space.
    for (QWidget* bar : {static_cast<QWidget*>(titleBar_), toolBar_, statusBar_}) {
        if (bar) bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Mouse tracking delivers move events with no button pressed, which edgeMove needs to change
    // the cursor on hover.
    for (QWidget* part : {static_cast<QWidget*>(titleBar_), centralWidget_, toolBar_, statusBar_, window_}) {
        if (part) part->setMouseTracking(true);
    }
    // Order from top to bottom: title bar, tool bar, central widget, status bar.
    for (QWidget* part : {static_cast<QWidget*>(titleBar_), toolBar_, centralWidget_, statusBar_}) {
        if (part) layout_->addWidget(part);
    }
    layout_->setSpacing(0);
    layout_->setContentsMargins(margin, margin, margin, margin);
}

bool FramelessFrame::toggleMaximized(const QPoint& pos) {
    // Only points no lower than the title bar's height from the window top count.
    if (!titleBar_ || pos.y() > titleBar_->height()) return false;
    if (!maximized_) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return false;
        normalGeometry_ = window_->geometry();
        // A fixed-size window keeps its size here, so this only moves it to the top-left of the area.
        window_->setGeometry(screen->availableGeometry());
    } else {
        window_->setGeometry(normalGeometry_);
    }
    maximized_ = !maximized_;
    return true;
}

void FramelessFrame::applyMask() {
    if (window_->size() == maskSize_ && cornerRadius_ == maskRadius_) return;
    maskSize_ = window_->size();
    maskRadius_ = cornerRadius_;
    window_->setMask(zelkui::roundedWindowMask(maskSize_, cornerRadius_, true));
}

int FramelessFrame::edgesAt(const QPoint& pos) const {
    int edges = 0;
    // Example: in a 400-wide window with border b, x below b is the left edge and x of at least
    // 400 - b is the right edge. A corner sets two bits, such as kLeft | kTop = 5.
    if (pos.x() < zelkui::kResizeBorder) {
        edges |= kLeft;
    } else if (pos.x() >= window_->width() - zelkui::kResizeBorder) {
        edges |= kRight;
    }
    if (pos.y() < zelkui::kResizeBorder) {
        edges |= kTop;
    } else if (pos.y() >= window_->height() - zelkui::kResizeBorder) {
        edges |= kBottom;
    }
    return edges;
}

void FramelessFrame::showEdgeCursor(int edges) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    // Combinations 5 and 10 get one diagonal cursor, 6 and 9 the other; a single edge gets a
    // horizontal or vertical cursor.
    if (edges == (kLeft | kTop) || edges == (kRight | kBottom)) {
        shape = Qt::SizeFDiagCursor;
    } else if (edges == (kRight | kTop) || edges == (kLeft | kBottom)) {
        shape = Qt::SizeBDiagCursor;
    } else if (edges & (kLeft | kRight)) {
        shape = Qt::SizeHorCursor;
    } else if (edges & (kTop | kBottom)) {
        shape = Qt::SizeVerCursor;
    }
    // cursorSet_ records that this code set the cursor, so leaving the edges unsets it once rather
    // than on every move.
    if (edges) {
        window_->setCursor(shape);
        cursorSet_ = true;
    } else if (cursorSet_) {
        window_->unsetCursor();
        cursorSet_ = false;
    }
}

bool FramelessFrame::edgePress(const QMouseEvent& event) {
    if (!resizable_ || event.button() != Qt::LeftButton) return false;
    resizeEdges_ = edgesAt(event.pos());
    if (!resizeEdges_) return false;
    resizePressPos_ = event.globalPos();
    resizeStartGeometry_ = window_->geometry();
    return true;
}

bool FramelessFrame::edgeMove(const QMouseEvent& event) {
    if (!resizable_) return false;
    if (!resizeEdges_) {
        // Only hover updates the cursor; a move with a button held that did not start on an edge
        // is left to others.
        if (event.buttons() == Qt::NoButton) showEdgeCursor(edgesAt(event.pos()));
        return false;
    }
    const QPoint delta = event.globalPos() - resizePressPos_;
    const QSize least = window_->minimumSize();
    const QSize most = window_->maximumSize();
    QRect g = resizeStartGeometry_;
    // Each dragged edge moves with the mouse, stopped where the window would leave its size limits.
    if (resizeEdges_ & kLeft) {
        // Example: left 100, right 499 (width 400), maximum width 600 and delta.x -300 would put
        // left at -200. The lower bound 499 - 600 + 1 = -100 stops it there, giving width 600.
        g.setLeft(qBound(g.right() - most.width() + 1, g.left() + delta.x(), g.right() - least.width() + 1));
    }
    if (resizeEdges_ & kRight) {
        g.setRight(qBound(g.left() + least.width() - 1, g.right() + delta.x(), g.left() + most.width() - 1));
    }
    if (resizeEdges_ & kTop) {
        g.setTop(qBound(g.bottom() - most.height() + 1, g.top() + delta.y(), g.bottom() - least.height() + 1));
    }
    if (resizeEdges_ & kBottom) {
        g.setBottom(qBound(g.top() + least.height() - 1, g.bottom() + delta.y(), g.top() + most.height() - 1));
    }
    // Each move starts again from the press-time geometry, so steps do not accumulate errors.
    window_->setGeometry(g);
    return true;
}

bool FramelessFrame::edgeRelease(const QMouseEvent& event) {
    // Releases of other buttons are ignored, so the drag continues until the left button is
    // released.
    if (!resizeEdges_ || event.button() != Qt::LeftButton) return false;
    resizeEdges_ = 0;
    return true;
}
