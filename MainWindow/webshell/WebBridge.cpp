#include "WebBridge/WebBridge.h"

#include <QWebFrame>

#include "tessel/TraceLog.h"

WebBridge::WebBridge(QObject* parent) : QObject(parent) {}

WebBridge::~WebBridge() = default;

// Attaching, the page-loaded set-up and the page's calls are filled in with the web shell.
void WebBridge::pageLoaded() { emit sigPageLoaded(pageTag_); }

void WebBridge::attach(QWebFrame* frame) { frame_ = frame; }

void WebBridge::OpenURL(long, QString) {}

void WebBridge::ExecApp(QString) {}

void WebBridge::NLog(Int value) { TLOG_INFO("val = %d", value); }

void WebBridge::NLog(QString text) { TLOG_INFO("%s", text.toUtf8().constData()); }

void WebBridge::CleanJsEnv() {}

void WebBridge::OnFrameLoaded(QString, QString) {}

void WebBridge::evaluate(const QString& statement) {
    if (frame_) frame_->evaluateJavaScript(statement);
}
