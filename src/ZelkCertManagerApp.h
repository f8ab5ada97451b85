#pragma once
// The client's application object: owns the tasks, timers and cross-process objects, runs the start-up
// sequence and the event loop, and receives the window messages other processes post to the main window.
#include <QApplication>
#include <QTimer>
#include <QTranslator>
#include <memory>
#include <string>

#include "RunControl.h"
#include "TaskGetMessage.h"
#include "plat/window.h"
#include "tessel/EventObject.h"
#include "tessel/NamedMutexObject.h"
#include "tessel/TraceLog.h"

class CompanionPrograms;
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
    // The page's Cohorts application.
    void startCohorts();
    // Ends the renewal program, Cohorts and the key probe.
    void stopCompanionPrograms();
    // The renewal offer for a newly loaded key, a minute after the load.
    void armUpdateTimer();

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
    // The message client's routine check; its first expiry gives the timer its random period.
    void timerCheckZelkMsg();
    // The renewal offer for the plugged key.
    void timerCheckZelkUpdate();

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
    void createCompanionPrograms();
    // Step of the start: a routine check when the message client runs, else its timer when the user wants it.
    void startMessageClient();
    // The message timer's random period, once per process.
    void armMessageTimer();
    // Runs the message task in a mode; requested: the user asked for it.
    void startMessageTask(bool requested, int mode);
    // The trust identifier of the plugged key's signing certificate; empty without one.
    std::string trustId() const;

    RunControl deviceEvents_;
    uint32_t mainThread_ = 0;
    std::shared_ptr<MainWindow> mainWindow_;
    tessel::EventObject crashReportEvent_;
    tessel::TraceLogSession traceLog_;
    tessel::NamedMutexObject keyAccessLock_;
    bool silent_ = false;
    QTranslator translator_;
    bool showOnInsert_ = false;  // the setting has_cert_show as it was when the main window was created
    // Before the message task, which starts the message client through it and must end first.
    std::unique_ptr<CompanionPrograms> companions_;
    TaskGetMessage messageTask_;
    QTimer messageTimer_;
    QTimer updateTimer_;
    bool messageTimerUnarmed_ = true;
};
