#pragma once
// A navigation button drawn entirely by its image: the normal image, or the hover image while the mouse is over
// it. It carries an id that the window handling its click reads back.
#include <QPixmap>
#include <QToolButton>
#include <QVariant>

class QImageButton : public QToolButton {
    Q_OBJECT
public:
    QImageButton(const QString& normalImage, const QString& hoverImage, QWidget* parent, const QVariant& buttonId);

    QSize sizeHint() const override;

    const QVariant& buttonId() const { return buttonId_; }
    bool isHovered() const { return hovered_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool on) { selected_ = on; }

signals:
    // The button itself, as the untyped pointer the tool bar's handlers take.
    void sigClicked(void* button);

public slots:
    void slot_pressed();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
    bool selected_ = false;
    QVariant buttonId_;
    QPixmap normalPixmap_;
    QPixmap hoverPixmap_;
};
