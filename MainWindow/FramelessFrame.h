#pragma once
// What the two frameless window templates share: the four stacked parts (title bar, tool bar, central widget,
// status bar), the double-click maximise toggle, the rounded window mask and, for a window that allows it,
// resizing by its edges. A template owns one and forwards its events to it.
#include <QPoint>
#include <QRect>
#include <QSize>

class QMouseEvent;
class QVBoxLayout;
class QWidget;
class TitleBarTempl;

class FramelessFrame {
public:
    FramelessFrame(QWidget* window, int cornerRadius);
    FramelessFrame(const FramelessFrame&) = delete;
    FramelessFrame& operator=(const FramelessFrame&) = delete;

    void setTitleBar(TitleBarTempl* bar) { titleBar_ = bar; }
    void setToolBar(QWidget* bar) { toolBar_ = bar; }
    void setCentralWidget(QWidget* widget) { centralWidget_ = widget; }
    void setStatusBar(QWidget* bar) { statusBar_ = bar; }
    void setResizable(bool on);
    void setCornerRadius(int radius) { cornerRadius_ = radius; }

    TitleBarTempl* titleBar() const { return titleBar_; }
    QWidget* toolBar() const { return toolBar_; }
    QWidget* centralWidget() const { return centralWidget_; }
    QWidget* statusBar() const { return statusBar_; }
    QVBoxLayout* layout() const { return layout_; }
    bool resizable() const { return resizable_; }
    int cornerRadius() const { return cornerRadius_; }
    bool maximized() const { return maximized_; }
    QRect normalGeometry() const { return normalGeometry_; }

    // Stacks the parts that exist in a vertical box with no spacing and `margin` on every side.
    void buildLayout(int margin);

    // A double click at `pos` (window coordinates) on the title bar maximises the window to the available
    // area of the default screen, or puts it back where it was. Returns whether it did.
    bool toggleMaximized(const QPoint& pos);

    // Sets the rounded mask (square bottom corners) for the window's current size.
    void applyMask();

    // Edge resizing; each answers whether it used the event. Only meaningful while resizable.
    bool edgePress(const QMouseEvent& event);
    bool edgeMove(const QMouseEvent& event);
    bool edgeRelease(const QMouseEvent& event);

private:
    enum Edge { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };
    int edgesAt(const QPoint& pos) const;
    void showEdgeCursor(int edges);

    QWidget* window_;
    QVBoxLayout* layout_ = nullptr;
    TitleBarTempl* titleBar_ = nullptr;
    QWidget* toolBar_ = nullptr;
    QWidget* centralWidget_ = nullptr;
    QWidget* statusBar_ = nullptr;
    bool maximized_ = false;
    QRect normalGeometry_;
    int cornerRadius_;
    bool resizable_ = true;

    int resizeEdges_ = 0;  // edges being dragged, 0 when no resize is under way
    QPoint resizePressPos_;
    QRect resizeStartGeometry_;
    bool cursorSet_ = false;

    QSize maskSize_;  // size and radius of the mask last set, to set it only when they change
    int maskRadius_ = -1;
};
