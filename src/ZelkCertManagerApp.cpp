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
#include <cstdlib>
#include <cstring>
#include <string>

#include "AboutDlg.h"
#include "AppConfig.h"
#include "CertActions.h"
#include "ChanngePinDlg.h"
#include "ClientNames.h"
#include "CompanionNames.h"
#include "CompanionPrograms.h"
#include "CrashCapture.h"
#include "KeyLoadNames.h"
#include "LogonEntry.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "NotifyDlg.h"
#include "RunningCopy.h"
#include "TaskStatus.h"
#include "TimerScale.h"
#include "WebContainer.h"
#include "WebHelper.h"
#include "bean/AuthorityCerts.h"
#include "bean/Cert.h"
#include "bean/CertRegistration.h"
#include "bean/Device.h"
#include "plat/process.h"
#include "plat/sync.h"
#include "tessel/CLogger.h"
#include "tessel/Clock.h"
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
    connect(&messageTimer_, &QTimer::timeout, this, &ZelkCertManagerApp::timerCheckZelkMsg);
    updateTimer_.setSingleShot(true);
    connect(&updateTimer_, &QTimer::timeout, this, &ZelkCertManagerApp::timerCheckZelkUpdate);
    messageTask_.setTimeout(client::kMessageTaskTimeoutMs);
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
    createCompanionPrograms();
    stopCompanionPrograms();

    connect(WebHelper::instance(), &WebHelper::sigPageInited, this, &ZelkCertManagerApp::slotWebPageLoaded);
    connect(&loadTask_, &TaskBase::sigStatusUpdate, this, &ZelkCertManagerApp::slotLoadDeviceInfoTaskStatusUpdate);
    WebHelper::instance()->bridge()->setClient(this);
    createMainWindow();
    companions_->softwareUpdateCheck(false);
    registerDeviceNotification();
    applyStyleSheet();
    importAuthorityCertificates();
    startMessageClient();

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
    messageTimer_.stop();
    stopLoadTask();
    // The message client is told that the client goes; it gets a bounded time to take the message.
    messageTask_.setRequested(true);
    messageTask_.setMode(companion::kModeQuit, companion::kStayDefault, 0);
    messageTask_.start(false);
    messageTask_.wait(client::kMessageQuitWaitMs);
    messageTask_.stop();
    // The key's registrations go with the client; the sweep after the event loop catches what a crash left.
    AppConfig::instance().appTask().unregisterCertificates();
    stopCompanionPrograms();
}

void ZelkCertManagerApp::createCompanionPrograms() {
    AppConfig& config = AppConfig::instance();
    companions_ = std::make_unique<CompanionPrograms>(config.executableFolder(),
                                                      tessel::sharedDataFolderWithSeparator(), config.settings());
    CompanionPrograms::Hooks hooks;
    hooks.requireKey = [] { return certactions::requireKey(true); };
    hooks.waitForRenewal = [this] {
        NotifyDlg notice(mainWindow_.get());
        notice.exec();
    };
    hooks.waitForKeyLoad = [this] { MsgBox::information(mainWindow_.get(), QString::fromUtf8("请等待证书加载完毕")); };
    companions_->setHooks(std::move(hooks));
    messageTask_.setPrograms(companions_.get());
}

void ZelkCertManagerApp::stopCompanionPrograms() {
    CompanionPrograms::stopCompanionPrograms();
}

void ZelkCertManagerApp::startMessageClient() {
    std::unique_ptr<plat::NamedMutex> probe;
    // Only a mutex that does not exist means that no message client runs.
    const bool running = plat::NamedMutex::open(companion::kMessageClientMutex, probe) != plat::kErrFileNotFound;
    probe.reset();
    if (!running) {
        if (AppConfig::instance().settings().autoRunMessage()) {
            messageTimer_.start(timerscale::scaled(client::kMessageTimerFirstMs));
        }
        return;
    }
    startMessageTask(true, companion::kModeRoutineCheck);
    // A message client that runs already is the maker's business: this process never polls it.
    messageTimerUnarmed_ = false;
}

void ZelkCertManagerApp::armMessageTimer() {
    if (!messageTimerUnarmed_) return;
    messageTimer_.stop();
    std::srand(static_cast<unsigned>(tessel::Clock::now()));
    const int seconds = std::rand() % client::kMessagePeriodSpreadS + client::kMessagePeriodMinS;
    messageTimer_.start(timerscale::scaled(seconds * 1000));
    messageTimerUnarmed_ = false;
}

void ZelkCertManagerApp::startMessageTask(bool requested, int mode) {
    messageTask_.setRequested(requested);
    messageTask_.setMode(mode, companion::kStayDefault, 0);
    messageTask_.start(false);
}

void ZelkCertManagerApp::startMessageTaskMode4() {
    startMessageTask(true, companion::kModeLatestUserMessages);
}

void ZelkCertManagerApp::timerCheckZelkMsg() {
    armMessageTimer();
    startMessageTask(true, companion::kModeRoutineCheck);
}

void ZelkCertManagerApp::timerCheckZelkUpdate() {
    updateTimer_.stop();
    if (!trustId().empty()) renewalCheck(false);
}

void ZelkCertManagerApp::armUpdateTimer() {
    updateTimer_.stop();
    updateTimer_.start(timerscale::scaled(keyload::kUpdateTimerMs));
}

void ZelkCertManagerApp::renewalCheck(bool forced) {
    companions_->renewalCheck(forced, trustId());
}

void ZelkCertManagerApp::softwareUpdateCheck(bool forced) {
    companions_->softwareUpdateCheck(forced);
}

void ZelkCertManagerApp::startCohorts() {
    companions_->startCohorts(keyLoadRunning());
}

void ZelkCertManagerApp::showPinDialog() {
    if (!AppConfig::instance().appTask().currentDevice()) {
        MsgBox::warning(mainWindow_.get(), QString::fromUtf8("请插入数字证书！"));
        return;
    }
    ChanngePinDlg dialog(mainWindow_.get());
    dialog.exec();
}

void ZelkCertManagerApp::showAboutDialog() {
    AboutDlg dialog(mainWindow_.get());
    dialog.exec();
}

void ZelkCertManagerApp::showMessageView(bool requested) {
    armMessageTimer();
    startMessageTask(requested, companion::kModeShowMainView);
}

void ZelkCertManagerApp::openTraceLog() {
    companions_->openTraceLog();
}
