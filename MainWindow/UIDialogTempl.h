#pragma once
// Template of a frameless modal dialog: title bar and central widget (a dialog has no tool bar or status bar)
// inside a 2-pixel margin. A double click on the title bar moves a fixed-size dialog to the top-left of the
// screen and back. The concrete dialog assembles it as UIMainViewTempl's windows do.
#include <QDialog>

#include "FramelessFrame.h"

class TitleBarTempl;

class UIDialogTempl : public QDialog {
    Q_OBJECT
public:
    explicit UIDialogTempl(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setTitleBar(TitleBarTempl* bar) { frame_.setTitleBar(bar); }
    void setToolBar(QWidget* bar) { frame_.setToolBar(bar); }
    void setCentralWidget(QWidget* widget) { frame_.setCentralWidget(widget); }
    void setStatusBar(QWidget* bar) { frame_.setStatusBar(bar); }
    void setResizable(bool on) { frame_.setResizable(on); }

    TitleBarTempl* titleBar() const { return frame_.titleBar(); }
    QWidget* toolBar() const { return frame_.toolBar(); }
    QWidget* centralWidget() const { return frame_.centralWidget(); }
    QWidget* statusBar() const { return frame_.statusBar(); }
    bool isResizable() const { return frame_.resizable(); }
    bool isMaximizeToggled() const { return frame_.maximized(); }
    int cornerRadius() const { return frame_.cornerRadius(); }

    void buildLayout();
    void connectTitleBar();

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

    void setCornerRadius(int radius) { frame_.setCornerRadius(radius); }

private:
    FramelessFrame frame_;
};
