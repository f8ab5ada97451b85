#include "ZelkCertManagerApp.h"

#include <QFile>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTextCodec>
#include <QThread>
#include <QUrl>
#include <QWebFrame>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <string>

#include "AppConfig.h"
#include "CertActions.h"
#include "ClientNames.h"
#include "CrashCapture.h"
#include "KeyLoadNames.h"
#include "LogonEntry.h"
#include "MainWindow.h"
#include "RunningCopy.h"
#include "TaskStatus.h"
#include "WebContainer.h"
#include "WebHelper.h"
#include "bean/AuthorityCerts.h"
#include "bean/Cert.h"
#include "bean/CertRegistration.h"
#include "bean/Device.h"
#include "plat/process.h"
#include "tessel/CLogger.h"
#include "tessel/Folders.h"
#include "tessel/SystemHelpers.h"
#include "tessel/XException.h"

Q_DECLARE_METATYPE(std::string)

ZelkCertManagerApp::ZelkCertManagerApp(int& argc, char** argv)
    : QApplication(argc, argv), deviceEvents_(client::kDeviceEventQuietMs) {
    crashReportEvent_.create(true, false);
    // Created through the ANSI interface on the target systems, so other programs know the name's GBK bytes.
    keyAccessLock_.create(tessel::toAnsi(QString::fromUtf8(client::kKeyAccessMutex)));
    silent_ = argc > 1 && std::strcmp(argv[1], client::kSilentSwitch) == 0;
    loadTask_.setTimeout(keyload::kLoadTaskTimeoutMs);
    mainThread_ = plat::currentThreadId();
    connect(&deviceEvents_, &RunControl::sigRun, this, &ZelkCertManagerApp::sigDeviceEvent);
    updateTimer_.setSingleShot(true);
    connect(&updateTimer_, &QTimer::timeout, this, &ZelkCertManagerApp::timerCheckZelkUpdate);
}

ZelkCertManagerApp::~ZelkCertManagerApp() {
    deviceNotification_.unregister();
    // A load still running would use the device manager while the process ends.
    if (loadTask_.isRunning()) stopLoadTask();
    mainWindow_.reset();
    keyAccessLock_.releaseAndClose();
}

int ZelkCertManagerApp::run() {
    // The trace log goes first, so that the configuration's own error lines reach it; opening it writes
    // nothing yet.
    traceLog_.open(tessel::sharedDataFolderWithSeparator() + client::kTraceLogName, tessel::kLogStandard, false);

    // Before any line is logged: a copy that finds another one leaves the logs alone.
    if (anotherCopyShown()) return client::kExitShownRunningCopy;
    AppConfig& config = AppConfig::instance();
    config.load();
    TLOG_INFO("ZelkCertManager starting, silent=%d\n", silent_ ? 1 : 0);
    LOGGER::CLogger::instance().information("ZelkCertManager start");

    // Registrations left by a copy that ended without its shutdown (a crash) go before any key is read.
    bean::removeKeyLinkedCerts();
    setUpApplication();

    connect(WebHelper::instance(), &WebHelper::sigPageInited, this, &ZelkCertManagerApp::slotWebPageLoaded);
    connect(&loadTask_, &TaskBase::sigStatusUpdate, this, &ZelkCertManagerApp::slotLoadDeviceInfoTaskStatusUpdate);
    WebHelper::instance()->bridge()->setClient(this);
    createMainWindow();
    registerDeviceNotification();
    applyStyleSheet();
    importAuthorityCertificates();

    const int result = exec();
    bean::removeKeyLinkedCerts();
    LOGGER::CLogger::instance().information("ZelkCertManager exit, code %d", result);
    return result;
}

bool ZelkCertManagerApp::anotherCopyShown() {
    // Open for the life of the process and never closed: other copies test it until this one is gone.
    static tessel::NamedMutexObject* guard = nullptr;
    if (!guard) {
        auto* mutex = new tessel::NamedMutexObject;
        mutex->create(tessel::toAnsi(QString::fromUtf8(client::kGuardMutex)));
        guard = mutex;
    }
    // A mutex left by a copy without a window (still starting, or stale) does not block this start.
    return guard->existedAlready() && askRunningCopyToShow();
}

void ZelkCertManagerApp::setUpApplication() {
    // First: whatever fails from here on leaves a dump and a crash report.
    crash::installCrashCapture();
    addLibraryPath(QString::fromLatin1(client::kPluginFolder));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    if (translator_.load(QString::fromLatin1(client::kQtTranslation))) installTranslator(&translator_);

    QPalette pal = palette();
    pal.setColor(QPalette::Link, QColor(client::kLinkRed, client::kLinkGreen, client::kLinkBlue, 255));
    setPalette(pal);

    // A registry failure here ends the start, as any other failure of the start-up sequence does.
    LogonEntry::apply(AppConfig::instance().settings().autoRunCertManager());

    qRegisterMetaType<int>("Int");
    qRegisterMetaType<unsigned>("uInt");
    qRegisterMetaType<int32_t>("Int32");
    qRegisterMetaType<uint32_t>("uInt32");
    qRegisterMetaType<uint8_t>("uInt8");
    qRegisterMetaType<const char*>("ctchar");
    qRegisterMetaType<DevicePtr>("DevicePtr");
    qRegisterMetaType<std::string>("string_t");
    qRegisterMetaType<TaskStatus>("TaskStatus");
    qRegisterMetaType<CertPtr>("CertPtr");

    QStyle* style = QStyleFactory::create(QString::fromLatin1(client::kPreferredStyle));
    if (!style) style = QStyleFactory::create(QString::fromLatin1(client::kFallbackStyle));
    if (style) setStyle(style);
    // The client lives in the tray: closing its last window does not end it.
    setQuitOnLastWindowClosed(false);
}

void ZelkCertManagerApp::applyStyleSheet() {
    QFile sheet(QString::fromLatin1(client::kStyleSheet));
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void ZelkCertManagerApp::importAuthorityCertificates() {
    try {
        bean::importAuthorityCerts();
    } catch (...) {
        TLOG_INFO("RegisterCertLink Error!!!\n");
    }
}

void ZelkCertManagerApp::createMainWindow() {
    mainWindow_ = std::make_shared<MainWindow>();
    certactions::setMainWindow(mainWindow_.get());
    WebContainer* container = mainWindow_->webContainer();
    container->setMouseTracking(true);
    container->load(QUrl::fromLocalFile(QString::fromStdString(AppConfig::instance().executableFolder()) +
                                        QLatin1String(client::kMainPage))
                        .toString(QUrl::FullyEncoded));
    connect(container->mainFrame(), &QWebFrame::loadFinished, WebHelper::instance(), &WebHelper::slotPageLoaded);
    container->show();
    mainWindow_->setWindowMessageHandler([this](const plat::WinMessage& message) { winEventFilter(message); });
    QRect frame = mainWindow_->frameGeometry();
    if (QScreen* screen = primaryScreen()) frame.moveCenter(screen->availableGeometry().center());
    mainWindow_->move(frame.topLeft());
    showOnInsert_ = AppConfig::instance().settings().hasCertShow();
    // A moment for the page load just started before key events are wired to the loader.
    QThread::msleep(client::kWindowSettleMs);
    connect(this, &ZelkCertManagerApp::sigDeviceEvent, this, &ZelkCertManagerApp::slotDeviceEvent);

    MainWindow* window = mainWindow_.get();
    connect(window, &MainWindow::sigRenewalCheck, this, [this] { renewalCheck(true); });
    connect(window, &MainWindow::sigChangePin, this, &ZelkCertManagerApp::showPinDialog);
    connect(window, &MainWindow::sigSoftwareUpdate, this, [this] { softwareUpdateCheck(true); });
    connect(window, &MainWindow::sigAbout, this, &ZelkCertManagerApp::showAboutDialog);
    connect(window, &MainWindow::sigMessageView, this, [this] { showMessageView(true); });
    connect(window, &MainWindow::sigOpenTraceLog, this, &ZelkCertManagerApp::openTraceLog);
    connect(window, &MainWindow::sigQuit, this, &ZelkCertManagerApp::quitByUser);
}

void ZelkCertManagerApp::slotMinimizeWindow() {
    if (mainWindow_) mainWindow_->slotMinimizeWindow();
}

void ZelkCertManagerApp::quitByUser() {
    shutdown();
    quit();
}

void ZelkCertManagerApp::winEventFilter(const plat::WinMessage& message) {
    // Window messages arrive from the event loop: nothing may escape into it.
    try {
        switch (message.message) {
            case plat::kWmDeviceChange:
                if (DeviceNotificationRegistration::concernsClient(message.wParam) &&
                    plat::currentThreadId() == mainThread_) {
                    deviceEvents_.trigger();
                }
                break;
            case client::kShowRequest:
                showMainWindow();
                break;
            case client::kReloadRequest:
                if (message.wParam == client::kReloadRequestParam) {
                    keyLoad_.setReloadReplyPending(true);
                    reloadKeys();
                }
                break;
            case client::kQuitRequest:
                shutdown();
                quit();
                break;
            default:
                break;
        }
    } catch (const XException& e) {
        tessel::traceLogWriteRaw("%s", e.message().c_str());
    }
}

void ZelkCertManagerApp::showMainWindow() {
    if (!mainWindow_) return;
    if (mainWindow_->isMinimized()) mainWindow_->showNormal();
    // Top-most and back again brings the window above others without keeping it there.
    mainWindow_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    mainWindow_->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void ZelkCertManagerApp::shutdown() {
    stopLoadTask();
    // The key's registrations go with the client; the sweep after the event loop catches what a crash left.
    AppConfig::instance().appTask().unregisterCertificates();
}

// The operations below are reached from the main window; the renewal and update programs, the PIN and about
// dialogs and the message client join them with their own parts of the client.
void ZelkCertManagerApp::renewalCheck(bool forced) {
    TLOG_INFO("Renewal check requested, forced=%d\n", forced ? 1 : 0);
}

void ZelkCertManagerApp::softwareUpdateCheck(bool forced) {
    TLOG_INFO("Software update check requested, forced=%d\n", forced ? 1 : 0);
}

void ZelkCertManagerApp::showPinDialog() {
    TLOG_INFO("PIN change dialog requested\n");
}

void ZelkCertManagerApp::showAboutDialog() {
    TLOG_INFO("About dialog requested\n");
}

void ZelkCertManagerApp::showMessageView(bool requested) {
    TLOG_INFO("Message view requested, requested=%d\n", requested ? 1 : 0);
}

void ZelkCertManagerApp::openTraceLog() {
    try {
        tessel::openFile(tessel::sharedDataFolderWithSeparator() + client::kTraceLogName);
    } catch (const XException& e) {
        tessel::traceLogWriteRaw("%s", e.message().c_str());
    }
}
