/*
 * Connects the tests to the client's real singletons. The settings file is rewritten and then
 * reread, and virtual keys are made, plugged and read through the client's app task the way its
 * load step runs. Shell requests are read back from a record file in the system root, which main's
 * recording scripts append to. PageHost owns a shown top-level widget with a WebContainer child,
 * and its load waits on the event loop for loadFinished.
 */
#include "WebShellFixture.h"

#include <json/json.h>
#include <QFile>
#include <QGraphicsWebView>
#include <QSignalSpy>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>
#include <filesystem>

#include "AppConfig.h"
#include "BridgeOrigin.h"
#include "EventLoopWait.h"
#include "KeyFixture.h"
#include "SettingsFile.h"
#include "SettingsKeys.h"
#include "WebBridge/MainWebBridge.h"
#include "WebHelper.h"
#include "bean/DeviceSteps.h"
#include "bean/zelk_api_cpp.h"
#include "keyimage/UsbPorts.h"
#include "plat/fileutil.h"
#include "tessel/XException.h"

namespace webtest {

const std::string& rootPath() {
    // Read once and kept for the whole process.
    static const std::string path = std::getenv("ZELK_SYSROOT");
    return path;
}

void setStaticEndpoint(const QString& url) {
    SettingsFile& settings = AppConfig::instance().settings();
    // Reload first, so the write keeps every other setting of the current document; the closing
    // assertion checks that the settings object now reports the new address.
    settings.reload();
    Json::Value document = settings.document();
    document[settings::kClientSection][settings::kStaticEndpoint] = url.toStdString();
    ASSERT_TRUE(plat::writeFileAtomic(settings.path(), SettingsFile::render(document)));
    ASSERT_EQ(url.toStdString(), settings.staticEndpoint());
}

void makeKey(const std::string& name, vkey::CertSet certs, const std::string& commonName, const std::string& trustId) {
    vkey::KeyRequest request;
    request.name = name;
    request.certs = certs;
    request.commonName = commonName;
    request.trustId = trustId;
    std::string error;
    // Inside a void helper, a failed ASSERT only returns from the helper; the calling test
    // continues and is marked failed.
    ASSERT_TRUE(vkey::createKey(request, zelktest::testIssuer(), error)) << error;
    ASSERT_TRUE(vkey::plugKey(name));
}

void unplugKey(const std::string& name) {
    ASSERT_TRUE(vkey::unplugKey(name));
}

// Mirrors the load task. A newly found key is marked loaded and has its certificates read inside a
// scope for its device type, and names are filled only when that read succeeds. A removed key or
// no key resets the device, and any other state leaves it as it is. publishDevice and
// releaseDevice run even after an XException, which is turned into a test failure instead of
// escaping.
void loadKeys() {
    AppTask& task = AppConfig::instance().appTask();
    try {
        task.loadDevice();
        const int state = task.stepStatus(bean::kStepLoadDevice);
        DevicePtr device = task.loadingDevice();
        if (state == bean::kLoadNewKey && device) {
            device->setLoaded(1);
            DeviceScope scope(device->devType());
            if (task.readCertificates()) task.fillCertificateNames();
        } else if (state == bean::kLoadKeyRemoved || state == bean::kLoadNoKey) {
            task.resetDevice();
        }
    } catch (const XException& e) {
        ADD_FAILURE() << e.message();
    }
    task.publishDevice();
    task.releaseDevice();
}

namespace {
std::string recordFile() {
    return rootPath() + "/shell-record.txt";
}
}  // namespace

QStringList shellRecords() {
    QFile file(QString::fromStdString(recordFile()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Each non-empty line is one record. A missing file gives an empty list, so deleting the file
    // in clearShellRecords empties the record.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), QString::SkipEmptyParts);
}

void clearShellRecords() {
    std::filesystem::remove(recordFile());
}

bool waitForShellRecords(int n) {
    // Polls the event loop for at most 15 seconds; it is enough for the record to have n lines or
    // more.
    return zelktest::spinUntil([n] { return shellRecords().size() >= n; }, 15000);
}

std::string recordingProgram(const std::string& name) {
    const std::string path = rootPath() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The script appends "run " plus the path it was started by to the same record file the opener
    // and browser scripts use.
    const std::string script = "#!/bin/sh\nprintf 'run %s\\n' \"$0\" >> '" + recordFile() + "'\n";
    EXPECT_TRUE(plat::writeFileAtomic(path, script));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

QUrl mainPageUrl() {
    return QUrl::fromLocalFile(bridgeorigin::contentFolder() + QStringLiteral("/main.html"));
}

PageHost::PageHost() : container_(new WebContainer(&window_)) {
    // The window and container are given the main window's body size, and the window is shown so
    // that pages lay out at that size.
    window_.resize(1000, 511);
    container_->setGeometry(0, 0, 1000, 511);
    window_.show();
}

PageHost::~PageHost() {
    // Undoes connectHelper, so the process-wide helper keeps no connection to this frame once it
    // is gone.
    QObject::disconnect(mainFrame(), nullptr, WebHelper::instance(), nullptr);
    // The page goes away with the host, the bridge lives on for the next test of the process.
    WebHelper::instance()->bridge()->CleanJsEnv();
}

bool PageHost::load(const QUrl& url) {
    QSignalSpy finished(mainFrame(), &QWebFrame::loadFinished);
    container_->load(url.toString(QUrl::FullyEncoded));
    // Gives up after 20 seconds and returns false.
    if (!zelktest::spinUntil([&] { return finished.count() > 0; }, 20000)) return false;
    // If the frame finished more than once, the last result counts.
    return finished.last().at(0).toBool();
}

bool PageHost::loadMainPage() {
    return load(mainPageUrl());
}

void PageHost::connectHelper() {
    QObject::connect(mainFrame(), &QWebFrame::loadFinished, WebHelper::instance(), &WebHelper::slotPageLoaded);
}

QVariant PageHost::js(const QString& script) const {
    return mainFrame()->evaluateJavaScript(script);
}

QVariant PageHost::jsIn(QWebFrame* frame, const QString& script) const {
    return frame->evaluateJavaScript(script);
}

QWebFrame* PageHost::appFrame() const {
    const QList<QWebFrame*> children = mainFrame()->childFrames();
    // The first child frame of the main frame is taken as the application frame; this is null
    // while the main frame has no child frame.
    return children.isEmpty() ? nullptr : children.first();
}

bool PageHost::waitJs(const QString& condition, int timeoutMs) const {
    return zelktest::spinUntil([&] { return js(condition).toBool(); }, timeoutMs);
}

}  // namespace webtest
