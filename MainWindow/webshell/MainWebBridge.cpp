/*
 * Publishes the main page's script bridge together with the page's own handlers and drives the
 * application pages around it. After every attach, the page's handler functions are connected to
 * the bridge's signals, but only in a frame that bridgeorigin allows; CleanJsEnv undoes the same
 * list plus the page-loaded handler. Each page load, and each app page load reported to
 * OnAppPageLoaded, sets up the first child frame with the bridge and the configured page script,
 * then opens any popup link the child frames ask for. A timed-out app page falls back from dynamic
 * to static to the local page, and each step posts a notice.
 */
#include "WebBridge/MainWebBridge.h"

#include <QRegularExpression>
#include <QTextCodec>
#include <QWebElement>
#include <QWebFrame>

#include "AppConfig.h"
#include "BridgeOrigin.h"
#include "CertActions.h"
#include "MessageBox.h"
#include "bean/CertHelper.h"
#include "bean/CertKinds.h"
#include "bean/zelk_util_helper.h"
#include "tessel/CLogger.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

namespace {

// Connected after every attach and disconnected by CleanJsEnv, in this order.
const char* const kPageHandlers[][2] = {
    {"sigAddNotify", "AddNotify"},     {"sigClearNotify", "ClearNotify"}, {"sigShowMessage", "ShowMessage"},
    {"sigHideMessage", "HideMessage"}, {"sigLoadAppPage", "LoadAppPage"}, {"sigLoadLocalPage", "LoadLocalPage"},
    {"sigBindLink", "BindLink"},       {"sigUpdateCert", "UpdateCert"},
};
// Undoes the sigPageLoaded connection that WebBridge::attach makes, so that CleanJsEnv leaves no
// page handler connected.
constexpr const char* kDisconnectPageLoaded = "mv.sigPageLoaded.disconnect(OnPageLoaded);";

// The certificate list names the signing certificate of each algorithm before its encryption certificate.
constexpr int kListOrder[] = {bean::kKindSignRsa1024, bean::kKindEncRsa1024, bean::kKindSignRsa2048,
                              bean::kKindEncRsa2048,  bean::kKindSignSm2,    bean::kKindEncSm2};

// Input elements with id zelk_popup in a child frame, whose value attribute holds the link to
// open.
constexpr const char* kPopupSelector = "input[id=zelk_popup]";
constexpr const char* kPopupAttribute = "value";
// Any flag other than 0 makes OpenURL hand a web address to tessel::openInInternetExplorer instead
// of the shell.
constexpr long kOpenInInternetExplorer = 1;

constexpr int kStaticPageTimeoutMs = 3000;
// The page types sent with sigLoadAppPage; OnAppPageLoadTimeout compares its pageType with these
// to choose the fallback.
constexpr int kStaticPage = 2;
constexpr int kDynamicPage = 3;
// The relative name handed to the page's LoadLocalPage once the static page has timed out.
constexpr const char* kLocalFallbackPage = "app_local.html";
constexpr const char* kStaticPageFailed =
    "获取静态应用信息失败,请点击此【<a id=retryid href=javascript:onclick=OnReTryClick(this)>点击重试</a>】重新更新!";
constexpr const char* kDynamicPageFailed =
    "获取动态应用信息失败,请点击此【<a id=retryid href=javascript:onclick=OnReTryClick(this)>点击重试</a>】重新更新!";

constexpr const char* kWaitForLoad = "请等待证书加载完毕";

// Builds one statement for the page, e.g. ("sigAddNotify", "connect", "AddNotify") gives
// "mv.sigAddNotify.connect(AddNotify);".
QString statement(const char* signal, const char* verb, const char* handler) {
    return QStringLiteral("mv.%1.%2(%3);").arg(QLatin1String(signal), QLatin1String(verb), QLatin1String(handler));
}

// Decodes GBK bytes; without a GBK codec the bytes are read in the local 8-bit encoding instead.
QString fromGbk(const std::string& text) {
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    return gbk ? gbk->toUnicode(text.data(), static_cast<int>(text.size())) : QString::fromLocal8Bit(text.c_str());
}

QString field(const std::string& name, const char* key) {
    std::string value;
    bean::dnField(name, key, value);
    return fromGbk(value);
}

// For example, ("certtype", "3") gives "certtype":"3", with the value inserted as it stands.
QString member(const char* key, const QString& value) {
    return QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":\"") + value + QLatin1Char('"');
}

QString certItem(const Cert& cert) {
    std::string subject;
    std::string issuer;
    try {
        subject = zelk_util_helper::certSubject(cert.context().get());
        issuer = zelk_util_helper::certIssuer(cert.context().get());
    } catch (const XException& e) {
        // The card is still shown, with the names the library would not give left empty.
        tessel::traceLogWriteRaw("%s", e.message().c_str());
    }
    // The keys are fixed; the values come from the certificate's kind number, its subject CN, its
    // validity text, the issuer's CN, and the subject's C, O and S fields.
    const QStringList members{
        member("certtype", QString::number(cert.kind())),
        member("certtypename", fromGbk(cert.subjectCN())),
        member("certyxq", fromGbk(bean::validityPeriodText(cert))),
        member("certbfz", field(issuer, "CN")),
        member("certgj", field(subject, "C")),
        member("certdw", field(subject, "O")),
        member("certsf", field(subject, "S")),
    };
    // One object per certificate, its members joined by commas inside braces.
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

}  // namespace

MainWebBridge::MainWebBridge(QObject* parent) : WebBridge(parent) {}

MainWebBridge::~MainWebBridge() = default;

// The child frames get the bridge and the page script before sigPageLoaded is emitted to the page.
void MainWebBridge::pageLoaded() {
    setUpChildFrames();
    WebBridge::pageLoaded();
}

void MainWebBridge::attach(QWebFrame* frame) {
    WebBridge::attach(frame);
    // The base attach has already stored the frame and published the bridge where allowed. The
    // page handlers are connected only when the frame passes the same origin check, so a foreign
    // page's functions are never wired to the bridge's signals.
    if (!frame || !bridgeorigin::allows(frame)) return;
    for (const auto& handler : kPageHandlers) evaluate(statement(handler[0], "connect", handler[1]));
}

void MainWebBridge::setUpChildFrames() {
    if (!frame_) return;
    const QList<QWebFrame*> children = frame_->childFrames();
    if (children.isEmpty()) return;
    // Only the first child frame gets the page script, and only when publishTo accepted it; the
    // other children were published by attach and run no script.
    QWebFrame* first = children.first();
    if (publishTo(first)) {
        const std::string& script = AppConfig::instance().pageScript();
        if (!script.empty()) first->evaluateJavaScript(QString::fromStdString(script));
    }
    openPopups();
}

void MainWebBridge::openPopups() {
    for (QWebFrame* child : frame_->childFrames()) {
        // A popup link is opened as the bridge's OpenURL would, so only pages that may have the bridge
        // may ask for one.
        if (!bridgeorigin::allows(child)) continue;
        for (const QWebElement& element : child->findAllElements(QLatin1String(kPopupSelector))) {
            const QString link = element.attribute(QLatin1String(kPopupAttribute));
            if (link.isEmpty()) continue;
            const std::string key = AppConfig::instance().appTask().trustId();
            // The current key's trust identifier gates the popup. With no key nothing opens, and
            // once a link has opened for a key, lastPopupKey_ holds that key, so later elements
            // and later loads open nothing until another key's identifier appears.
            if (key.empty() || key == lastPopupKey_) continue;
            OpenURL(kOpenInInternetExplorer, link);
            lastPopupKey_ = key;
        }
    }
}

void MainWebBridge::addNotify(const QString& text, bool raw) {
    // Raw text goes out as it is; otherwise filterNotice marks it up first. sigBindLink follows
    // every notice, so the page's BindLink runs after new text, such as a retry link, is in place.
    emit sigAddNotify(raw ? text : filterNotice(text));
    emit sigBindLink();
}

void MainWebBridge::clearNotify() {
    emit sigClearNotify();
}

void MainWebBridge::loadAppPage(const std::string& url, int timeoutMs, int pageType) {
    // The address is converted from the local 8-bit encoding.
    emit sigLoadAppPage(QString::fromLocal8Bit(url.c_str()), timeoutMs, pageType);
}

void MainWebBridge::loadLocalPage(const QString& fileName) {
    emit sigLoadLocalPage(fileName);
}

void MainWebBridge::loadStaticAppPage() {
    const std::string url = AppConfig::instance().staticEndpoint();
    LOGGER::CLogger::instance().information("StaticURL=%s", url.c_str());
    // An empty static endpoint is logged and nothing is loaded, so the timeout fallback chain
    // stops here.
    if (url.empty()) {
        LOGGER::CLogger::instance().error("StaticURL is empty!\n");
        return;
    }
    loadAppPage(url, kStaticPageTimeoutMs, kStaticPage);
}

void MainWebBridge::updateCert(const QString& text) {
    // Non-empty text reaches the page as Base64 of its UTF-8 bytes, e.g. "ab" becomes "YWI=";
    // empty text passes through as empty.
    emit sigUpdateCert(text.isEmpty() ? text : QString::fromLatin1(text.toUtf8().toBase64()));
}

QString MainWebBridge::filterNotice(const QString& text) {
    QString html = text;
    // Full-width commas are wrapped first and digit runs second; e.g. "in 12 days" becomes "in
    // <span style="color:red"> 12 </span> days", with the number padded by a space on each side.
    html.replace(QStringLiteral("，"), QStringLiteral("<span class=\"st\">，</span>"));
    html.replace(QRegularExpression(QStringLiteral("(\\d+)")),
                 QStringLiteral("<span style=\"color:red\"> \\1 </span>"));
    return html;
}

QString MainWebBridge::buildCertList(const DevicePtr& device) {
    if (!device) return QString();
    QStringList items;
    // kListOrder fixes the order, and kinds the device lacks are skipped. A signing and an
    // encryption certificate give "{[" + item + "," + item + "]}"; no device or no certificate
    // gives an empty string.
    for (int kind : kListOrder) {
        if (const CertPtr cert = device->findCert(kind)) items << certItem(*cert);
    }
    if (items.isEmpty()) return QString();
    return QStringLiteral("{[") + items.join(QLatin1Char(',')) + QStringLiteral("]}");
}

void MainWebBridge::CleanJsEnv() {
    // Mirrors attach: the same eight statements with disconnect, followed by the sigPageLoaded
    // handler.
    for (const auto& handler : kPageHandlers) evaluate(statement(handler[0], "disconnect", handler[1]));
    evaluate(QString::fromLatin1(kDisconnectPageLoaded));
}

void MainWebBridge::CallDZFB() {
    // While keys are still loading, the user is told to wait and nothing starts; otherwise
    // requireKey(true) must pass before startCohorts runs.
    if (client_ && client_->keyLoadRunning()) {
        MsgBox::information(certactions::mainWindow(), QString::fromUtf8(kWaitForLoad));
        return;
    }
    if (!certactions::requireKey(true)) return;
    if (client_) client_->startCohorts();
}

void MainWebBridge::CallCertListView() {}

void MainWebBridge::CallCertInformation(int kind) {
    certactions::showCertificateDetails(kind);
}

void MainWebBridge::CallCertExport(int kind) {
    certactions::exportCertificate(kind);
}

void MainWebBridge::CallCertReload() {
    if (client_) client_->reloadKeys();
}

void MainWebBridge::OnAppPageLoaded(QString, QString) {
    // A newly loaded app page in a child frame gets the bridge, the page script and popup handling
    // again.
    setUpChildFrames();
}

void MainWebBridge::OnAppPageLoadTimeout(QString, int pageType) {
    // A dynamic page timeout shows its notice and loads the static page; a static page timeout
    // shows its notice and loads app_local.html; any other page type is ignored.
    if (pageType == kStaticPage) {
        addNotify(QString::fromUtf8(kStaticPageFailed), false);
        loadLocalPage(QString::fromLatin1(kLocalFallbackPage));
    } else if (pageType == kDynamicPage) {
        addNotify(QString::fromUtf8(kDynamicPageFailed), false);
        loadStaticAppPage();
    }
}
