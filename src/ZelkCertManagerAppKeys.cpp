// The controller's key loading: device events and reload requests start the load task, whose statuses the
// key-load handling turns into effects; the handling reaches the window, the page and the controller's
// timers and tasks through the operations below.
#include "AppConfig.h"
#include "KeyLoadNames.h"
#include "MainWindow.h"
#include "StartupTrace.h"
#include "WebBridge/MainWebBridge.h"
#include "WebHelper.h"
#include "ZelkCertManagerApp.h"
#include "tessel/TraceLog.h"

void ZelkCertManagerApp::registerDeviceNotification() {
    if (mainWindow_) deviceNotification_.registerFor(mainWindow_->nativeHandle());
}

void ZelkCertManagerApp::slotLoadDeviceInfoTaskStatusUpdate(TaskStatus status) {
    if (status == kTaskRunning) TLOG_INFO("Key load started, forced=%d\n", loadTask_.forced() ? 1 : 0);
    if (status == kTaskTimedOut) TLOG_INFO("Key load timed out\n");
    const LoadOutcome outcome =
        status == kTaskFinished ? LoadOutcome::of(AppConfig::instance().appTask()) : LoadOutcome();
    keyLoad_.handle(status, outcome);
    // After the handling: a load it started again is already in the log above this line.
    if (status == kTaskFinished) {
        TLOG_INFO("Key load finished, key state %d\n", outcome.keyState);
        static bool firstLoadTimed = false;
        if (!firstLoadTimed) client::StartupTrace::step("first key load handled");
        firstLoadTimed = true;
    }
}

void ZelkCertManagerApp::slotWebPageLoaded(bool firstLoad) {
    if (!firstLoad) return;
    client::StartupTrace::step("first page loaded");
    loadTask_.start(false);
}

void ZelkCertManagerApp::slotDeviceEvent() {
    // However many events come during a load, one more load follows it.
    if (loadTask_.isRunning()) {
        keyLoad_.setDeviceEventPending(true);
    } else {
        loadTask_.start(false);
    }
}

void ZelkCertManagerApp::stopLoadTask() {
    // Cancelling the load's thread in the middle of the key library or a file operation can end the whole
    // process; a load is over in well under a second, so it is given time to end on its own first.
    loadTask_.wait(keyload::kLoadStopWaitMs);
    loadTask_.stop();
}

void ZelkCertManagerApp::reloadKeys() {
    if (loadTask_.isRunning()) return;
    keyLoad_.setExplicitReload(true);
    loadTask_.reset();
    loadTask_.setForced(true);
    loadTask_.start(false);
}

bool ZelkCertManagerApp::keyLoadRunning() const {
    return loadTask_.isRunning();
}

void ZelkCertManagerApp::notify(const QString& text, int route, bool raw) {
    keyLoad_.notify(text, route, raw);
}

bool ZelkCertManagerApp::mainWindowHidden() const {
    return !mainWindow_ || !mainWindow_->isVisible();
}

void ZelkCertManagerApp::setTrayBlinking(bool on) {
    if (mainWindow_) mainWindow_->setTrayBlinking(on);
}

void ZelkCertManagerApp::showTrayMessage(const QString& text, int ms) {
    if (mainWindow_) mainWindow_->showTrayMessage(text, ms);
}

void ZelkCertManagerApp::showKeyInfo(const QString& name, const QString& trustId) {
    if (mainWindow_) mainWindow_->showKeyInfo(name, trustId);
}

void ZelkCertManagerApp::refreshTrayIcon() {
    if (mainWindow_) mainWindow_->refreshTrayIcon();
}

void ZelkCertManagerApp::loadAppPage(const std::string& url, int timeoutMs, int pageType) {
    WebHelper::instance()->bridge()->loadAppPage(url, timeoutMs, pageType);
}

void ZelkCertManagerApp::updateCert(const QString& text) {
    WebHelper::instance()->bridge()->updateCert(text);
}

QString ZelkCertManagerApp::certList(const DevicePtr& device) const {
    return MainWebBridge::buildCertList(device);
}

void ZelkCertManagerApp::clearNotify() {
    WebHelper::instance()->bridge()->clearNotify();
}

void ZelkCertManagerApp::addNotify(const QString& text, bool raw) {
    // What the page tells the user, kept in the trace for support (no key data is in these texts).
    TLOG_INFO("Notice: %s\n", text.toUtf8().constData());
    WebHelper::instance()->bridge()->addNotify(text, raw);
}

std::string ZelkCertManagerApp::staticEndpoint() {
    return AppConfig::instance().staticEndpoint();
}
