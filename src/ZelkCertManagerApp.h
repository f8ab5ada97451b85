#pragma once
// The client's application object: owns the tasks, timers and cross-process objects, runs the start-up
// sequence and the event loop, and receives the window messages other processes post to the main window.
#include <QApplication>
#include <QTranslator>
#include <memory>

#include "RunControl.h"
#include "plat/window.h"
#include "tessel/EventObject.h"
#include "tessel/NamedMutexObject.h"
#include "tessel/TraceLog.h"

class MainWindow;

class ZelkCertManagerApp : public QApplication {
    Q_OBJECT
public:
    // Throws XException when the key-access lock cannot be created.
    ZelkCertManagerApp(int& argc, char** argv);
    ~ZelkCertManagerApp() override;

    // The start-up sequence and the event loop; the process exit code.
    int run();

    // Messages posted to the main window by other processes.
    void winEventFilter(const plat::WinMessage& message);

    void showMainWindow();
    // Orderly end of the client's work before the event loop is left.
    void shutdown();

    // What the main window's navigation and keys ask for.
    // The certificate-renewal program, offered for the plugged key; forced: whatever the day's last offer.
    void renewalCheck(bool forced);
    // The software-update program; forced: whatever the day's last check.
    void softwareUpdateCheck(bool forced);
    void showPinDialog();
    void showAboutDialog();
    // A message check with the message client; requested: the user asked for it.
    void showMessageView(bool requested);
    // The trace log in the user's default viewer.
    void openTraceLog();

    bool silent() const { return silent_; }
    MainWindow* mainWindow() const { return mainWindow_.get(); }
    bool showOnInsert() const { return showOnInsert_; }

signals:
    void sigDeviceEvent();
    void sigCrashReport();

public slots:
    void slotShowMainWindow() { showMainWindow(); }
    // Sends the main window to the tray.
    void slotMinimizeWindow();

private:
    // Second single-instance layer: true when another copy was found and asked to show itself.
    bool anotherCopyShown();
    void setUpApplication();
    void createMainWindow();
    void applyStyleSheet();
    // Failures of the import are traced by it; whatever escapes it does not stop the start.
    void importAuthorityCertificates();
    // The user confirmed quitting in the main window or the tray.
    void quitByUser();

    RunControl deviceEvents_;
    uint32_t mainThread_ = 0;
    std::shared_ptr<MainWindow> mainWindow_;
    tessel::EventObject crashReportEvent_;
    tessel::TraceLogSession traceLog_;
    tessel::NamedMutexObject keyAccessLock_;
    bool silent_ = false;
    QTranslator translator_;
    bool showOnInsert_ = false;  // the setting has_cert_show as it was when the main window was created
};
