// The client's entry: the first layer of the single-instance guard, the operation log, the one settings
// value ensured at start, then the controller; whatever escapes it becomes a message box and an exit code.
#include <QApplication>
#include <memory>
#include <string>

#include "AppConfig.h"
#include "ClientNames.h"
#include "MessageBox.h"
#include "RunningCopy.h"
#include "SettingsKeys.h"
#include "StartupSettings.h"
#include "StartupTrace.h"
#include "ZelkCertManagerApp.h"
#include "tessel/CLogger.h"
#include "tessel/Folders.h"
#include "tessel/SharedSegment.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

namespace {

// The box needs an application object; when the controller could not be built there is none.
void showFatalBox(int& argc, char** argv, const char* text) {
    std::unique_ptr<QApplication> fallback;
    if (!QCoreApplication::instance()) fallback = std::make_unique<QApplication>(argc, argv);
    MsgBox::critical(nullptr, QString::fromUtf8(text));
}

}  // namespace

int main(int argc, char** argv) {
    client::StartupTrace::begin();
    tessel::SharedSegment guard(QString::fromLatin1(client::kGuardSegment));
    if (guard.attach(QSharedMemory::ReadWrite)) {
        // Another copy runs: it is asked to show itself, and this one creates nothing.
        return askRunningCopyToShow() ? client::kExitShownRunningCopy : client::kExitNoCopyStarted;
    }
    if (!guard.create(client::kGuardSegmentSize, QSharedMemory::ReadWrite)) return client::kExitNoCopyStarted;

    LOGGER::CLogger::instance().init(tessel::sharedDataFolderWithSeparator() + client::kOperationLogFolder + "/",
                                     client::kOperationLogBaseName, LOGGER::kLevelInformation);
    std::string debugLog = client::kDebugLogDefault;
    readSettingText(AppConfig::settingsPath(), "", settings::kClientSection, settings::kDebugLog, debugLog);

    // The web view's network manager has Qt's bearer management poll the network interfaces every 10 s for
    // the life of the process, which would wake the client in the tray all day for nothing: the page never
    // roams between networks, so the poll is put off for the longest period a timer takes (24 days). A value
    // the user set is left alone.
    if (!qEnvironmentVariableIsSet("QT_BEARER_POLL_TIMEOUT")) qputenv("QT_BEARER_POLL_TIMEOUT", "2147483647");

    int exitCode = 0;
    std::unique_ptr<ZelkCertManagerApp> app;
    try {
        app = std::make_unique<ZelkCertManagerApp>(argc, argv);
        exitCode = app->run();
    } catch (const XException& e) {
        showFatalBox(argc, argv, client::kFatalClientErrorText);
        // Written only when the controller had opened the trace log.
        tessel::traceLogWriteRaw("%s", e.message().c_str());
        exitCode = client::kExitClientError;
    } catch (...) {
        showFatalBox(argc, argv, client::kFatalUnknownErrorText);
        exitCode = client::kExitUnknownError;
    }
    app.reset();
    guard.detach();
    return exitCode;
}
