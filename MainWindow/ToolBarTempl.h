#pragma once
// A row of navigation image buttons built from a list of numeric button ids. The id 0xFFFF makes a blank gap
// of 300 pixels instead of a button. A click reaches the bar and the slot slotNavButtonClick(void*) of the
// bar's parent window, which reads the id back from the button.
#include <QList>
#include <QVariant>
#include <QWidget>

class QHBoxLayout;
class QImageButton;

class ToolBarTempl : public QWidget {
    Q_OBJECT
public:
    explicit ToolBarTempl(QWidget* parent);

    const QList<QImageButton*>& buttons() const { return buttons_; }
    const QList<QWidget*>& spacers() const { return spacers_; }

public slots:
    // Clears the selected flag of every button of the bar but the sender.
    void slotNavButtonClick(void* sender);

protected:
    // Builds the row from buttonIds_ (and alignRight_); a subclass calls it once, after filling them.
    void buildButtons();
    void connectToParentWindow(QImageButton* button);

    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QList<QVariant> buttonIds_;  // each an unsigned number
    bool alignRight_ = false;    // stretch before the buttons instead of after them

private:
    QList<QImageButton*> buttons_;
    QList<QWidget*> spacers_;
    QHBoxLayout* layout_ = nullptr;
};
