#pragma once
// The form of the PIN change dialog: old PIN, new PIN twice, the advice line and the two buttons. OK checks
// the entries in a fixed order and changes the user PIN of the plugged key; every problem is a message box
// over the form, and the form stays open until the change succeeds or the user cancels.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class ChanngePinWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChanngePinWidget(QWidget* parent = nullptr);

    QLineEdit* edOldPin() const { return edOldPin_; }
    QLineEdit* edNewPin() const { return edNewPin_; }
    QLineEdit* edNewPinRepeat() const { return edNewPinRepeat_; }
    QPushButton* btnOK() const { return btnOK_; }
    QPushButton* btnCancel() const { return btnCancel_; }

signals:
    void sigClose();

public slots:
    void slotBtnOk();

private:
    // Shows the warning and moves the focus to `focus` (none: the focus stays).
    void refuse(const QString& text, QLineEdit* focus);
    // The change itself and the answers to the key library's codes.
    void changePin();

    QLineEdit* edOldPin_;
    QLineEdit* edNewPin_;
    QLineEdit* edNewPinRepeat_;
    QLabel* label4_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};
