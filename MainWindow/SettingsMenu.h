#pragma once
// The settings menu behind the main window's menu button: three switches kept in the settings file
// (start the client at logon, start the message client, show the window when a key with certificates is
// plugged in) and the quit entry.
#include <QList>
#include <QMenu>

class QAction;
class SettingsFile;

class SettingsMenu : public QMenu {
    Q_OBJECT
public:
    // The switches start as `settings` holds them.
    SettingsMenu(SettingsFile& settings, QWidget* parent);

    // The four entries in menu order: the three switches, then quit.
    const QList<QAction*>& settingsActions() const { return settingsActions_; }

signals:
    void sigQuitRequested();

public slots:
    // Stores the switch, then keeps the logon entry as the switch and the maker's service want it.
    void slotRunCertManagerApp();
    void slotRunGetMessageApp();
    void slotHasCertShowApp();

private:
    QAction* addSwitch(const char* text, bool on);

    SettingsFile& settings_;
    QList<QAction*> settingsActions_;
};
