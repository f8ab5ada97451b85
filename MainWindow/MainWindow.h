#pragma once
// The client's main window: a fixed-size frameless window with the banner and its menu and minimise buttons,
// the navigation tool bar, the body where the web page goes, and the status bar; it also owns the tray icon
// and the settings menu. It is a window other processes find by class and title from its construction, and
// it stays hidden until the application shows it.
//
// What the user asks for through the window (navigation, keys, quitting) is announced by signals, which the
// application object connects to its operations.
#include <memory>

#include "UIMainViewTempl.h"
#include "plat/window.h"

class MainWindowEndpoint;
class MainWinStatusBar;
class MainWinTray;
class SettingsMenu;
#include "WebContainer.h"

class MainWindow : public UIMainViewTempl {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainWindow() override;

    // The body of the window, where the web page is placed.
    WebContainer* webContainer() const { return webContainer_; }
    MainWinStatusBar* keyStatusBar() const { return statusBar_; }
    MainWinTray* tray() const { return tray_; }
    SettingsMenu* settingsMenu() const { return settingsMenu_; }

    // Messages other processes post to this window, delivered on the GUI thread. Messages that arrive before
    // a handler is set wait for it.
    void setWindowMessageHandler(plat::WindowEndpoint::Handler handler);
    // The window as other processes and the platform's notifications address it; 0 when it could not be
    // registered.
    plat::WindowHandle nativeHandle() const;

    // Blinks the tray icon while a key is read.
    void setTrayBlinking(bool on);
    // A tray balloon with the text, taken away after ms (0: left to the system).
    void showTrayMessage(const QString& text, int ms);
    // Hides and shows the tray icon.
    void refreshTrayIcon();
    // The plugged key's medium number and trust service number in the status bar (empty texts clear them).
    void showKeyInfo(const QString& mediumId, const QString& trustId);

signals:
    // Navigation and keys.
    void sigRenewalCheck();
    void sigChangePin();
    void sigSoftwareUpdate();
    void sigAbout();
    void sigMessageView();
    void sigOpenTraceLog();
    // The user confirmed quitting: the application shuts down and leaves its event loop.
    void sigQuit();

public slots:
    void slotCloseWindow() override;
    // Closes another program's window titled "数字证书", then leaves only the tray icon.
    void slotMinimizeWindow() override;
    void slotMaxmizeWindow() override;
    void slotRestore() override;
    // Pops up the settings menu below the menu button and waits until it closes.
    void slotMenuWindow() override;
    void slotNavButtonClick(void* button);
    void slotShowMainWindow();
    // Asks the quit question; quits only on Ok.
    void slotQuitApp();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool confirmQuit();

    WebContainer* webContainer_;
    MainWinStatusBar* statusBar_;
    SettingsMenu* settingsMenu_;
    MainWinTray* tray_;
    std::unique_ptr<MainWindowEndpoint> endpoint_;
};
