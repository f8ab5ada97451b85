#include "WebBridge/WebBridge.h"

#include <QWebFrame>

#include "BridgeOrigin.h"
#include "plat/shell.h"
#include "tessel/SystemHelpers.h"
#include "tessel/TraceLog.h"

namespace {

constexpr const char* kBridgeName = "mv";
constexpr const char* kOpenVerb = "open";
// The shell reports success with a result above this.
constexpr int kShellSuccessAbove = 32;
constexpr const char* kConnectPageLoaded = "mv.sigPageLoaded.connect(OnPageLoaded);";

bool isWebAddress(const QString& url) {
    return url.contains(QLatin1String("http://")) || url.contains(QLatin1String("https://")) ||
           url.contains(QLatin1String("www."));
}

// "www.example.com" is an address that browsers complete with http://; the handlers here need the scheme
// spelt out, or they take the text for a file name.
QString withScheme(const QString& url) {
    if (url.contains(QLatin1String("http://")) || url.contains(QLatin1String("https://"))) return url;
    return QStringLiteral("http://") + url.trimmed();
}

}  // namespace

WebBridge::WebBridge(QObject* parent) : QObject(parent) {}

WebBridge::~WebBridge() = default;

void WebBridge::pageLoaded() {
    emit sigPageLoaded(pageTag_);
}

bool WebBridge::publishTo(QWebFrame* frame) {
    if (!bridgeorigin::allows(frame)) {
        // An empty frame (about:blank) is no page at all; anything else is worth a line when the settings'
        // static endpoint does not name the application pages' real home.
        const QUrl asked = frame ? frame->requestedUrl() : QUrl();
        if (!asked.isEmpty() && asked.scheme() != QLatin1String("about")) {
            TLOG_WARN("script bridge withheld from %s\n", asked.toString().toUtf8().constData());
        }
        return false;
    }
    frame->addToJavaScriptWindowObject(QString::fromLatin1(kBridgeName), this);
    return true;
}

void WebBridge::attach(QWebFrame* frame) {
    frame_ = frame;
    if (!frame) return;
    // The page's handlers are connected only where the bridge was published: a foreign page gets nothing to
    // call, and none of its functions is run by the client either.
    if (publishTo(frame)) evaluate(QString::fromLatin1(kConnectPageLoaded));
    for (QWebFrame* child : frame->childFrames()) publishTo(child);
}

void WebBridge::OpenURL(long flag, QString url) {
    if (!isWebAddress(url)) {
        ExecApp(url);
        return;
    }
    const std::string address = withScheme(url).toLocal8Bit().toStdString();
    const int rc =
        flag == 0 ? plat::shellExecute(kOpenVerb, address, "", "") : tessel::openInInternetExplorer(address, true);
    if (rc <= kShellSuccessAbove) TLOG_ERROR("OpenURL failed (%d): %s\n", rc, address.c_str());
}

void WebBridge::ExecApp(QString file) {
    const std::string path = file.toLocal8Bit().toStdString();
    const int rc = plat::shellExecute("", path, "", "");
    if (rc <= kShellSuccessAbove) TLOG_ERROR("ExecApp failed (%d): %s\n", rc, path.c_str());
}

void WebBridge::NLog(Int value) {
    TLOG_INFO("val = %d", value);
}

void WebBridge::NLog(QString text) {
    TLOG_INFO("%s", text.toUtf8().constData());
}

void WebBridge::CleanJsEnv() {}

void WebBridge::OnFrameLoaded(QString, QString) {}

void WebBridge::evaluate(const QString& statement) {
    if (frame_) frame_->evaluateJavaScript(statement);
}
