#pragma once
// The title bar of a frameless window: up to four image buttons (menu, minimise, maximise, close) at the
// right, and dragging the window by the rest of the bar.
#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

class TitleBarTempl : public QWidget {
    Q_OBJECT
public:
    // buttonMask: the buttons to create, as bits (zelkui::kMenuButton | kMinButton | kMaxButton | kCloseButton).
    TitleBarTempl(QWidget* parent, int buttonMask);

    QSize sizeHint() const override;

    int buttonMask() const { return buttonMask_; }
    int barHeight() const { return barHeight_; }
    bool isDragging() const { return dragging_; }
    QToolButton* menuButton() const { return menuButton_; }
    QToolButton* minButton() const { return minButton_; }
    QToolButton* maxButton() const { return maxButton_; }
    QToolButton* closeButton() const { return closeButton_; }

    // Frame `frame` (1 to 4) of a button strip: the strip's width / 4 (rounded down) wide, full height, taken
    // from x = (frame - 1) * that width. A null pixmap for a frame outside 1..4 or an empty strip.
    static QPixmap stripFrame(const QPixmap& strip, int frame);

signals:
    void signal_menu();
    void signal_min();
    void signal_close();
    void signal_max();

public slots:
    void slot_btnclick();

protected:
    // Creates the buttons of the mask, lays them out and wires them; a subclass calls it once, after setting
    // barHeight_.
    void initTitleBar();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    int barHeight_;

private:
    QToolButton* makeButton(const QString& strip);
    void showFrame(QToolButton* button, int frame);

    QPoint pressPos_;
    QPoint currentPos_;
    bool dragging_ = false;
    QToolButton* menuButton_ = nullptr;
    QToolButton* minButton_ = nullptr;
    QToolButton* maxButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    int buttonMask_;
    QHash<QToolButton*, QPixmap> strips_;
};
