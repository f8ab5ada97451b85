#pragma once
// The client's tray icon: its menu (open the window, quit), the balloon notices with the timer that takes a
// balloon away, and the blinking that tells the user a key is being read.
#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

class QAction;
class QMenu;
class QWidget;

class MainWinTray : public QObject {
    Q_OBJECT
public:
    // The icon belongs to `window` and is not shown until show() is called.
    explicit MainWinTray(QWidget* window);
    ~MainWinTray() override;

    void show();

    // On: the icon alternates between the two key images every 100 ms. Off: the client's own icon again.
    void setBlinking(bool on);

    // A balloon "提示" with the text; when ms is not 0 it is taken away (by hiding and showing the icon) ms
    // after the last balloon.
    void showMessage(const QString& text, int ms);

    // Hides and shows the icon: takes a balloon away and makes the tray redraw the icon.
    void refresh();

    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    QMenu* trayMenu() const { return trayMenu_; }
    QAction* openAction() const { return openAction_; }
    QAction* quitAction() const { return quitAction_; }
    const QTimer& blinkTimer() const { return blinkTimer_; }
    const QTimer& balloonTimer() const { return balloonTimer_; }
    bool balloonShown() const { return balloonShown_; }

signals:
    void sigOpenRequested();
    void sigQuitRequested();
    // After each refresh().
    void sigRefreshed();

public slots:
    void slotTrayIconTimerEvent();
    void slotTrayMessageShowTimer();
    void slotIconActivated(QSystemTrayIcon::ActivationReason reason);

private:
    QAction* openAction_;
    QAction* quitAction_;
    QSystemTrayIcon* trayIcon_;
    QMenu* trayMenu_;
    QList<QIcon> blinkIcons_;
    QTimer blinkTimer_;
    QTimer balloonTimer_;
    bool balloonShown_ = false;
    int blinkCounter_ = 0;
    int blinkCount_ = 0;  // taken from blinkIcons_ at the first tick
};
