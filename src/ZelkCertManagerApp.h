#pragma once
// The client's application object: owns the tasks, timers and cross-process objects, runs the start-up
// sequence and the event loop, and receives the window messages other processes post to the main window.
#include <QApplication>
#include <QTimer>
#include <QTranslator>
#include <memory>
#include <string>

#include "DeviceNotificationRegistration.h"
#include "KeyLoadHost.h"
#include "KeyLoadResult.h"
#include "RunControl.h"
#include "TaskGetMessage.h"
#include "TaskLoadDeviceInfo.h"
#include "WebBridge/MainWebBridge.h"
#include "plat/window.h"
#include "tessel/EventObject.h"
#include "tessel/NamedMutexObject.h"
#include "tessel/TraceLog.h"

class CompanionPrograms;
class MainWindow;

class ZelkCertManagerApp : public QApplication, public BridgeClient, private KeyLoadHost {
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

    // Reads the key again, as new, unless a load is running.
    void reloadKeys() override;
    bool keyLoadRunning() const override;
    void startCohorts() override;
    // Routes a notice to the tray and the page (KeyLoadResult's routes).
    void notify(const QString& text, int route, bool raw);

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
    // The renewal offer for a newly loaded key, a minute after the load.
    void armUpdateTimer() override;

    bool silent() const { return silent_; }
    MainWindow* mainWindow() const { return mainWindow_.get(); }
    bool showOnInsert() const override { return showOnInsert_; }
    // The trust identifier of the loaded key's signing certificate; empty without a key.
    const std::string& trustId() const { return keyLoad_.trustId(); }

signals:
    void sigDeviceEvent();
    void sigCrashReport();

public slots:
    void slotShowMainWindow() { showMainWindow(); }
    // Sends the main window to the tray.
    void slotMinimizeWindow();
    void slotLoadDeviceInfoTaskStatusUpdate(TaskStatus status);
    // The first successful load of the main page starts the first key load.
    void slotWebPageLoaded(bool firstLoad);
    // A burst of device changes has settled.
    void slotDeviceEvent();
    // The message client's routine check; its first expiry gives the timer its random period.
    void timerCheckZelkMsg();
    // The minute after a newly loaded key is over: the renewal check.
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
    void registerDeviceNotification();
    // Lets a running load end (for a bounded time), then stops the task.
    void stopLoadTask();
    // Meeting points with the companion programs and the message client.
    // Ends the renewal program, Cohorts and the key probe.
    void stopCompanionPrograms() override;
    void startMessageTaskMode4() override;
    bool messageTimerArmed() const override { return !messageTimerUnarmed_; }

    // What the key-load handling asks of the window, the page and the controller.
    bool hasMainWindow() const override { return mainWindow_ != nullptr; }
    bool mainWindowHidden() const override;
    void setTrayBlinking(bool on) override;
    void showTrayMessage(const QString& text, int ms) override;
    void showKeyInfo(const QString& name, const QString& trustId) override;
    void minimizeMainWindow() override { slotMinimizeWindow(); }
    void refreshTrayIcon() override;
    void loadAppPage(const std::string& url, int timeoutMs, int pageType) override;
    void updateCert(const QString& text) override;
    QString certList(const DevicePtr& device) const override;
    void clearNotify() override;
    void addNotify(const QString& text, bool raw) override;
    std::string staticEndpoint() override;
    void startLoadTask() override { loadTask_.start(false); }
    void releaseKeyAccessLock() override { keyAccessLock_.release(); }

    RunControl deviceEvents_;
    uint32_t mainThread_ = 0;
    std::shared_ptr<MainWindow> mainWindow_;
    tessel::EventObject crashReportEvent_;
    TaskLoadDeviceInfo loadTask_;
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
    DeviceNotificationRegistration deviceNotification_;
    // The key-load handling: trust identifier, reload and device-event flags, the key-state record.
    KeyLoadResult keyLoad_{*this};
};
