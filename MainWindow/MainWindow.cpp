/*
 * Assembles the main view from a title bar, tool bar, web container and status bar through the
 * UIMainViewTempl setters, fixes it at 1000 by 705, and registers it as a native window endpoint
 * with an empty handler until setWindowMessageHandler() supplies one. It owns the settings menu
 * and the tray as Qt children and forwards the tray and status bar calls to them. User actions
 * arrive through base-class slot overrides, tool bar clicks and key presses, and leave as signals.
 * Both quit paths, the tray or menu quit and a window close, pass through confirmQuit() before
 * sigQuit.
 */
#include "MainWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include "AppConfig.h"
#include "ClientNames.h"
#include "MainToolBar.h"
#include "MainWinStatusBar.h"
#include "MainWinTitleBar.h"
#include "MainWinTray.h"
#include "MainWindowEndpoint.h"
#include "MessageBox.h"
#include "QImageButton.h"
#include "SettingsMenu.h"
#include "WebContainer.h"
#include "WindowConstants.h"

namespace {

constexpr int kWindowWidth = 1000;
constexpr int kWindowHeight = 705;
constexpr const char* kAppIcon = ":/res/app_icon";
constexpr const char* kBanner = ":/res/banner";

// The settings menu opens this far from the window's top-right corner: below the menu button.
constexpr int kMenuOffsetX = -130;
constexpr int kMenuOffsetY = 25;

// Another program's window that the main window closes when it goes to the tray.
constexpr const char* kCompanionWindowTitle = "数字证书";

constexpr const char* kQuitTitle = "确认";
constexpr const char* kQuitQuestion = "退出程序后，您KEY内的证书将不能自动注册！\r\n\r\n确定退出吗？";

}  // namespace

MainWindow::MainWindow(QWidget* parent, Qt::WindowFlags flags) : UIMainViewTempl(parent, flags) {
    auto* titleBar = new MainWinTitleBar(this);
    auto* toolBar = new MainToolBar(this);
    // The web page fills this body; the application loads it.
    webContainer_ = new WebContainer(this);
    statusBar_ = new MainWinStatusBar(this);

    setTitleBar(titleBar);
    setToolBar(toolBar);
    setCentralWidget(webContainer_);
    setStatusBar(statusBar_);
    setResizable(false);
    buildLayout();
    connectTitleBar();

    // Equal minimum and maximum sizes pin the window at 1000 by 705.
    setMinimumSize(kWindowWidth, kWindowHeight);
    setMaximumSize(kWindowWidth, kWindowHeight);
    setWindowTitle(QString::fromUtf8(client::kMainWindowTitle));
    setWindowIcon(QIcon(QString::fromLatin1(kAppIcon)));
    // Built before the window is first shown, so the endpoint starts out invisible; its event
    // filter follows later Show and Hide events.
    endpoint_ = std::make_unique<MainWindowEndpoint>(this, client::kMainWindowClass, client::kMainWindowTitle,
                                                     plat::WindowEndpoint::Handler());

    settingsMenu_ = new SettingsMenu(AppConfig::instance().settings(), this);
    connect(settingsMenu_, &SettingsMenu::sigQuitRequested, this, &MainWindow::slotQuitApp);
    // As a child of the window, the tray is destroyed with it, and its destructor detaches the
    // menu first.
    tray_ = new MainWinTray(this);
    connect(tray_, &MainWinTray::sigOpenRequested, this, &MainWindow::slotShowMainWindow);
    connect(tray_, &MainWinTray::sigQuitRequested, this, &MainWindow::slotQuitApp);

    tray_->show();
    statusBar_->setKeyInfo(QString(), QString());
}

// Defaulted here, where MainWindowEndpoint is a complete type, so the unique_ptr can delete it.
MainWindow::~MainWindow() = default;

void MainWindow::setWindowMessageHandler(plat::WindowEndpoint::Handler handler) {
    endpoint_->setHandler(std::move(handler));
}

plat::WindowHandle MainWindow::nativeHandle() const {
    return endpoint_->handle();
}

void MainWindow::setTrayBlinking(bool on) {
    tray_->setBlinking(on);
}

void MainWindow::showTrayMessage(const QString& text, int ms) {
    tray_->showMessage(text, ms);
}

void MainWindow::refreshTrayIcon() {
    tray_->refresh();
}

void MainWindow::showKeyInfo(const QString& mediumId, const QString& trustId) {
    statusBar_->setKeyInfo(mediumId, trustId);
}

void MainWindow::slotCloseWindow() {
    close();
}

void MainWindow::slotMinimizeWindow() {
    // Looks for the main window's class name with a different title; a zero handle means there is
    // no such window, and then only this window is affected.
    const plat::WindowHandle other = plat::findWindow(client::kMainWindowClass, kCompanionWindowTitle);
    if (other != 0) plat::postMessage(other, plat::kWmClose, 0, 0);
    // After hide() the window is brought back by the tray's open action, through
    // slotShowMainWindow().
    showMinimized();
    hide();
}

void MainWindow::slotMaxmizeWindow() {
    showMaximized();
}

void MainWindow::slotRestore() {
    showNormal();
}

void MainWindow::slotMenuWindow() {
    // For a window 1000 pixels wide, topRight() is (999, 0), and the offset moves it to (869, 25)
    // before mapping to the screen; exec() runs a nested event loop until the menu closes.
    settingsMenu_->exec(mapToGlobal(rect().topRight() + QPoint(kMenuOffsetX, kMenuOffsetY)));
}

void MainWindow::slotNavButtonClick(void* button) {
    // The pointer is only compared with the tool bar's own buttons, never followed blindly.
    auto* bar = static_cast<ToolBarTempl*>(toolBar());
    QImageButton* clicked = nullptr;
    for (QImageButton* candidate : bar->buttons()) {
        if (candidate == button) clicked = candidate;
    }
    // A pointer matching none of the bar's buttons, null included, is ignored.
    if (!clicked) return;
    switch (clicked->buttonId().toUInt()) {
        case zelkui::kNavCertRenew:
            emit sigRenewalCheck();
            break;
        case zelkui::kNavChangePin:
            emit sigChangePin();
            break;
        case zelkui::kNavSoftwareUpdate:
            emit sigSoftwareUpdate();
            break;
        case zelkui::kNavAbout:
            emit sigAbout();
            break;
        // The same signal that F3 emits in keyPressEvent.
        case zelkui::kNavMessage:
            emit sigMessageView();
            break;
        default:  // the QR code image has no action
            break;
    }
}

void MainWindow::slotShowMainWindow() {
    // showNormal() undoes the minimise and hide of slotMinimizeWindow; activateWindow() asks to
    // bring the window to the front.
    showNormal();
    activateWindow();
}

bool MainWindow::confirmQuit() {
    // Only Ok accepts. No is the default, so an automatic MsgBox answer declines and the quit does
    // not happen.
    return MsgBox::showTitled(this, QMessageBox::Question, QString::fromUtf8(kQuitTitle),
                              QString::fromUtf8(kQuitQuestion), QMessageBox::Ok | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Ok;
}

void MainWindow::slotQuitApp() {
    // On No nothing happens and the application keeps running.
    if (confirmQuit()) emit sigQuit();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F2:
            emit sigOpenTraceLog();
            break;
        case Qt::Key_F3:
            emit sigMessageView();
            break;
        default:
            // Other keys go to the base class, so its handling is kept.
            UIMainViewTempl::keyPressEvent(event);
            break;
    }
}

// Only the banner: the bars and the body paint themselves, and the window has square corners (no mask).
void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Drawn at its natural size from (0, 0) and loaded from resources on each paint.
    painter.drawPixmap(0, 0, QPixmap(QString::fromLatin1(kBanner)));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open when the user declines.
    if (!confirmQuit()) {
        event->ignore();
        return;
    }
    UIMainViewTempl::closeEvent(event);
    // The client lives on in the tray after its windows close, so a confirmed close quits it explicitly.
    emit sigQuit();
}
