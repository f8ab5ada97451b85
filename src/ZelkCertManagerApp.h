#pragma once
// The client's application object: owns the tasks, timers and cross-process objects, runs the start-up
// sequence and the event loop, and receives the window messages other processes post to the main window.
#include <QApplication>
#include <QTranslator>
#include <memory>

#include "MainWindowEndpoint.h"
#include "RunControl.h"
#include "plat/window.h"
#include "tessel/EventObject.h"
#include "tessel/NamedMutexObject.h"
#include "tessel/TraceLog.h"

class QWidget;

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

    bool silent() const { return silent_; }
    QWidget* mainWindow() const { return mainWindow_.get(); }

signals:
    void sigDeviceEvent();
    void sigCrashReport();

public slots:
    void slotShowMainWindow() { showMainWindow(); }

private:
    // Second single-instance layer: true when another copy was found and asked to show itself.
    bool anotherCopyShown();
    void setUpApplication();
    void createMainWindow();

    RunControl deviceEvents_;
    uint32_t mainThread_ = 0;
    std::shared_ptr<QWidget> mainWindow_;
    std::unique_ptr<MainWindowEndpoint> mainWindowEndpoint_;
    tessel::EventObject crashReportEvent_;
    tessel::TraceLogSession traceLog_;
    tessel::NamedMutexObject keyAccessLock_;
    bool silent_ = false;
    QTranslator translator_;
};
