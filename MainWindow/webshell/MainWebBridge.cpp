#include "WebBridge/MainWebBridge.h"

#include <QRegularExpression>

MainWebBridge::MainWebBridge(QObject* parent) : WebBridge(parent) {}

MainWebBridge::~MainWebBridge() = default;

void MainWebBridge::pageLoaded() { WebBridge::pageLoaded(); }

void MainWebBridge::attach(QWebFrame* frame) { WebBridge::attach(frame); }

void MainWebBridge::addNotify(const QString& text, bool raw) {
    emit sigAddNotify(raw ? text : filterNotice(text));
    emit sigBindLink();
}

void MainWebBridge::clearNotify() { emit sigClearNotify(); }

void MainWebBridge::loadAppPage(const std::string& url, int timeoutMs, int pageType) {
    emit sigLoadAppPage(QString::fromLocal8Bit(url.c_str()), timeoutMs, pageType);
}

void MainWebBridge::loadLocalPage(const QString& fileName) { emit sigLoadLocalPage(fileName); }

void MainWebBridge::updateCert(const QString& text) {
    emit sigUpdateCert(text.isEmpty() ? text : QString::fromLatin1(text.toUtf8().toBase64()));
}

QString MainWebBridge::filterNotice(const QString& text) {
    QString html = text;
    html.replace(QStringLiteral("，"), QStringLiteral("<span class=\"st\">，</span>"));
    html.replace(QRegularExpression(QStringLiteral("(\\d+)")), QStringLiteral("<span style=\"color:red\"> \\1 </span>"));
    return html;
}

// The certificate list and the page's calls are filled in with the web shell.
QString MainWebBridge::buildCertList(const DevicePtr&) { return QString(); }

void MainWebBridge::CleanJsEnv() {}
void MainWebBridge::CallDZFB() {}
void MainWebBridge::CallCertListView() {}
void MainWebBridge::CallCertInformation(int) {}
void MainWebBridge::CallCertExport(int) {}
void MainWebBridge::CallCertReload() {
    if (client_) client_->reloadKeys();
}
void MainWebBridge::OnAppPageLoaded(QString, QString) {}
void MainWebBridge::OnAppPageLoadTimeout(QString, int) {}
