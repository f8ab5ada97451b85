#pragma once
// The notice shown while the certificate-renewal program starts: a small borderless orange box that closes
// itself as soon as the renewal program shows its dialog, or as soon as no renewal program runs any more.
// It has no buttons and no title bar.
#include <QDialog>
#include <QTimer>

class QLabel;

class NotifyDlg : public QDialog {
    Q_OBJECT
public:
    explicit NotifyDlg(QWidget* parent = nullptr);

    QLabel* message() const { return lbMessage_; }
    // Poll period in milliseconds.
    static constexpr int kPollMs = 500;

public slots:
    void timerCheckKeyRenewWindow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    QLabel* lbMessage_;
};
