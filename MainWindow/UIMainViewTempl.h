#pragma once
// Template of a frameless top-level window: title bar, tool bar, central widget and status bar stacked without
// gaps, rounded top corners, dragging by the title bar. A concrete window creates the parts as its children,
// hands them over, then calls buildLayout() and connectTitleBar().
#include <QFrame>

#include "FramelessFrame.h"

class TitleBarTempl;

class UIMainViewTempl : public QFrame {
    Q_OBJECT
public:
    explicit UIMainViewTempl(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setTitleBar(TitleBarTempl* bar) { frame_.setTitleBar(bar); }
    void setToolBar(QWidget* bar) { frame_.setToolBar(bar); }
    void setCentralWidget(QWidget* widget) { frame_.setCentralWidget(widget); }
    void setStatusBar(QWidget* bar) { frame_.setStatusBar(bar); }
    // With false the window leaves presses, moves and releases on its own area alone (no edge resizing, no
    // double-click toggle); it is then moved only by its title bar.
    void setResizable(bool on) { frame_.setResizable(on); }

    TitleBarTempl* titleBar() const { return frame_.titleBar(); }
    QWidget* toolBar() const { return frame_.toolBar(); }
    QWidget* centralWidget() const { return frame_.centralWidget(); }
    QWidget* statusBar() const { return frame_.statusBar(); }
    bool isResizable() const { return frame_.resizable(); }
    bool isMaximizeToggled() const { return frame_.maximized(); }
    int cornerRadius() const { return frame_.cornerRadius(); }

    void buildLayout();
    // Title-bar buttons to the window slots below (virtual, so a concrete window's own versions run).
    void connectTitleBar();

signals:
    void sigClosed();

public slots:
    virtual void slotCloseWindow();
    virtual void slotMinimizeWindow();
    virtual void slotMaxmizeWindow();
    virtual void slotRestore();
    virtual void slotMenuWindow();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    void setCornerRadius(int radius) { frame_.setCornerRadius(radius); }

private:
    FramelessFrame frame_;
};
