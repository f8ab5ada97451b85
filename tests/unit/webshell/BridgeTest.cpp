// The script bridge as the page sees it: the statements that connect the page's handlers, the notices, the
// certificate list, and the page's calls that reach the shell and the log.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <QFile>
#include <QSignalSpy>
#include <QWebFrame>
#include <ctime>

#include "AppConfig.h"
#include "BridgeOrigin.h"
#include "EventLoopWait.h"
#include "TestHttpServer.h"
#include "WebBridge/MainWebBridge.h"
#include "WebHelper.h"
#include "WebShellFixture.h"
#include "tessel/TraceLog.h"

using namespace webtest;

namespace {

// The attach step reads these handlers in this order, after OnPageLoaded. The clean step reads
// them in the same order and reads OnPageLoaded last.
const char* const kHandlers[] = {"AddNotify",   "ClearNotify",   "ShowMessage", "HideMessage",
                                 "LoadAppPage", "LoadLocalPage", "BindLink",    "UpdateCert"};

// A page whose handlers note when the client's statements read them (by name, in order) and when they run.
QByteArray recordingPage() {
    QByteArray html =
        "<html><body><script>var reads = []; var calls = [];"
        "function handler(name) {"
        "  var fn = function () { calls.push(name + ':' + Array.prototype.join.call(arguments, '|')); };"
        "  Object.defineProperty(window, name, { get: function () { reads.push(name); return fn; } });"
        "}"
        "handler('OnPageLoaded');";
    for (const char* h : kHandlers) html += QByteArray("handler('") + h + "');";
    html += "</script></body></html>";
    return html;
}

QString joined(const QStringList& names) {
    return names.join(QLatin1Char(','));
}

// Returns the first entry of the given kind as UTF-8, or an empty string when the name has none. A
// negative length from the conversion also gives an empty string, and the buffer is freed in every
// case.
std::string nameEntry(X509_NAME* name, int nid) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return {};
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    std::string out(reinterpret_cast<char*>(utf8), n > 0 ? n : 0);
    OPENSSL_free(utf8);
    return out;
}

// timegm reads the certificate time as UTC, and localtime_r moves it into the process's time zone.
// A time late in a UTC day may therefore show the next local date.
std::string localDate(const ASN1_TIME* time) {
    std::tm tm{};
    ASN1_TIME_to_tm(time, &tm);
    const std::time_t t = timegm(&tm);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from zero, hence the additions. Month and day are
    // zero-padded to two digits.
    std::snprintf(text, sizeof text, "%d年%02d月%02d日", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

// The item the page receives for a certificate, worked out from its DER bytes.
std::string expectedItem(const Cert& cert) {
    // d2i_X509 moves the pointer it is given, so a copy of the data pointer is passed.
    const unsigned char* p = cert.der().data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(cert.der().length()));
    EXPECT_NE(nullptr, x);
    if (!x) return {};
    X509_NAME* subject = X509_get_subject_name(x);
    // The item is built as one string so it can be compared byte for byte with the bridge's
    // output, key order included. The fields are: kind, holder CN, validity as "from 到 to", issuer
    // CN, country, organisation and province.
    const std::string item = "{\"certtype\":\"" + std::to_string(cert.kind()) + "\",\"certtypename\":\"" +
                             nameEntry(subject, NID_commonName) + "\",\"certyxq\":\"" +
                             localDate(X509_get0_notBefore(x)) + " 到 " + localDate(X509_get0_notAfter(x)) +
                             "\",\"certbfz\":\"" + nameEntry(X509_get_issuer_name(x), NID_commonName) +
                             "\",\"certgj\":\"" + nameEntry(subject, NID_countryName) + "\",\"certdw\":\"" +
                             nameEntry(subject, NID_organizationName) + "\",\"certsf\":\"" +
                             nameEntry(subject, NID_stateOrProvinceName) + "\"}";
    X509_free(x);
    return item;
}

class BridgeTest : public ::testing::Test {
protected:
    // Every test uses the helper's single bridge.
    MainWebBridge& bridge() { return *WebHelper::instance()->bridge(); }
};

TEST_F(BridgeTest, AttachConnectsEveryHandlerInOrderAndCleaningTwiceLeavesNoneConnected) {
    TestHttpServer server;
    server.page("/page.html", recordingPage());
    // The page is served by the same server as the static endpoint, so it runs in the origin that
    // may have the bridge.
    setStaticEndpoint(server.url("/app.html").toString());
    PageHost host;
    host.connectHelper();
    ASSERT_TRUE(host.load(server.url("/page.html")));

    QStringList connectOrder{"OnPageLoaded"};
    for (const char* h : kHandlers) connectOrder << h;
    EXPECT_EQ(joined(connectOrder), host.js("reads.join(',')").toString());
    // The helper's page-loaded step has already told the page so.
    EXPECT_EQ("OnPageLoaded:", host.js("calls.join(',')").toString());

    // Clears calls so that only the bridge calls below are compared.
    host.js("calls = [];");
    bridge().addNotify(QStringLiteral("n"), true);
    bridge().clearNotify();
    emit bridge().sigShowMessage(QStringLiteral("m"));
    emit bridge().sigHideMessage();
    bridge().loadAppPage("http://x/", 1500, 3);
    bridge().loadLocalPage(QStringLiteral("app_local.html"));
    bridge().updateCert(QString());
    // addNotify drives AddNotify followed by BindLink, and each other call drives one handler. The
    // empty QString given to updateCert arrives with no argument text.
    EXPECT_EQ(
        "AddNotify:n,BindLink:,ClearNotify:,ShowMessage:m,HideMessage:,LoadAppPage:http://x/|1500|3,"
        "LoadLocalPage:app_local.html,UpdateCert:",
        host.js("calls.join(',')").toString());

    QStringList cleanOrder;
    for (const char* h : kHandlers) cleanOrder << h;
    cleanOrder << "OnPageLoaded";
    host.js("reads = []; calls = [];");
    bridge().CleanJsEnv();
    EXPECT_EQ(joined(cleanOrder), host.js("reads.join(',')").toString());
    // A second clean reads every handler again. Afterwards no bridge call reaches the page, so
    // calls stays empty.
    bridge().CleanJsEnv();
    EXPECT_EQ(joined(cleanOrder + cleanOrder), host.js("reads.join(',')").toString());
    bridge().addNotify(QStringLiteral("n"), true);
    bridge().updateCert(QStringLiteral("x"));
    bridge().pageLoaded();
    EXPECT_EQ("", host.js("calls.join(',')").toString());
}

TEST_F(BridgeTest, NoticesAreFilteredUnlessRawAndEachIsFollowedByBindLink) {
    QStringList events;
    QObject::connect(&bridge(), &MainWebBridge::sigAddNotify, [&](const QString& html) { events << html; });
    QObject::connect(&bridge(), &MainWebBridge::sigBindLink, [&] { events << QStringLiteral("BindLink"); });

    // Without the raw flag, each run of digits becomes a red span padded with spaces, and a
    // full-width comma is wrapped in class "st"; "第1步和第22步" gets two spans. With raw set, the text
    // and its markup pass unchanged.
    bridge().addNotify(QString::fromUtf8("证书还有30，请更新"), false);
    bridge().addNotify(QString::fromUtf8("原样30，<b>"), true);
    bridge().addNotify(QString::fromUtf8("第1步和第22步"), false);
    EXPECT_EQ((QStringList{QString::fromUtf8("证书还有<span style=\"color:red\"> 30 </span>"
                                             "<span class=\"st\">，</span>请更新"),
                           QStringLiteral("BindLink"), QString::fromUtf8("原样30，<b>"), QStringLiteral("BindLink"),
                           QString::fromUtf8("第<span style=\"color:red\"> 1 </span>步和第"
                                             "<span style=\"color:red\"> 22 </span>步"),
                           QStringLiteral("BindLink")}),
              events);
}

TEST_F(BridgeTest, CertificateListNamesSigningThenEncryptionAndIsBase64OfItsUtf8) {
    makeKey("pair", vkey::CertSet::Rsa1024, "张三");
    loadKeys();
    const DevicePtr device = AppConfig::instance().appTask().currentDevice();
    ASSERT_TRUE(device);
    // Kind 2 is the signing certificate and kind 1 the encryption one; the list puts kind 2 first.
    ASSERT_TRUE(device->findCert(2) && device->findCert(1));

    const QString list = MainWebBridge::buildCertList(device);
    // The list is the items inside a JSON-style array that is itself wrapped in braces, "{[...]}".
    const std::string expected =
        "{[" + expectedItem(*device->findCert(2)) + "," + expectedItem(*device->findCert(1)) + "]}";
    EXPECT_EQ(expected, list.toStdString());
    EXPECT_NE(std::string::npos, expected.find("\"certtypename\":\"张三\""));
    EXPECT_NE(std::string::npos, expected.find("\"certdw\":\"ZELK演示单位\""));

    QSignalSpy updates(&bridge(), &MainWebBridge::sigUpdateCert);
    bridge().updateCert(list);
    ASSERT_EQ(1, updates.count());
    // The page receives the base64 of the list's UTF-8, which is why decoding it gives back
    // list.toUtf8().
    EXPECT_EQ(list.toUtf8(), QByteArray::fromBase64(updates.at(0).at(0).toString().toLatin1()));
}

TEST_F(BridgeTest, KeyWithoutCertificatesGivesAnEmptyListAndAnEmptyArgument) {
    makeKey("bare", vkey::CertSet::None);
    loadKeys();
    const DevicePtr device = AppConfig::instance().appTask().currentDevice();
    ASSERT_TRUE(device);
    // A key without certificates and a null device both give an empty string. The signal then
    // carries an empty string to the page.
    EXPECT_EQ(QString(), MainWebBridge::buildCertList(device));
    EXPECT_EQ(QString(), MainWebBridge::buildCertList(nullptr));

    QSignalSpy updates(&bridge(), &MainWebBridge::sigUpdateCert);
    bridge().updateCert(MainWebBridge::buildCertList(device));
    ASSERT_EQ(1, updates.count());
    EXPECT_EQ(QString(), updates.at(0).at(0).toString());
}

TEST_F(BridgeTest, OpenUrlOpensWebAddressesByFlagAndRunsAnythingElse) {
    const std::string program = recordingProgram("tools/helper");
    struct Case {
        long flag;
        QString url;
        QString record;
    } cases[] = {
        {0, QStringLiteral("www.example.com/apply"), QStringLiteral("open http://www.example.com/apply")},
        {1, QStringLiteral("www.example.com/apply"), QStringLiteral("ie http://www.example.com/apply")},
        {0, QStringLiteral("https://ca.example/x?a=1&b=2"), QStringLiteral("open https://ca.example/x?a=1&b=2")},
        {1, QStringLiteral("http://ca.example/"), QStringLiteral("ie http://ca.example/")},
        {0, QString::fromStdString(program), QStringLiteral("run ") + QString::fromStdString(program)},
        {1, QString::fromStdString(program), QStringLiteral("run ") + QString::fromStdString(program)},
    };
    for (const Case& c : cases) {
        clearShellRecords();
        bridge().OpenURL(c.flag, c.url);
        // Shell records arrive asynchronously, so the test waits for one before comparing.
        ASSERT_TRUE(waitForShellRecords(1)) << c.url.toStdString();
        EXPECT_EQ(QStringList{c.record}, shellRecords()) << c.flag << " " << c.url.toStdString();
    }
    clearShellRecords();
    bridge().ExecApp(QString::fromStdString(program));
    ASSERT_TRUE(waitForShellRecords(1));
    EXPECT_EQ(QStringList{QStringLiteral("run ") + QString::fromStdString(program)}, shellRecords());
}

TEST_F(BridgeTest, NLogWritesTextWithPercentSignsUnchanged) {
    // The text is not used as a format string: "%s" and "%d" appear verbatim after "==> ".
    bridge().NLog(QStringLiteral("100% done %s %d"));
    // A number is logged as "val = " followed by its value.
    bridge().NLog(Int(-7));
    QFile log(QString::fromStdString(tessel::traceLogPath()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("==> 100% done %s %d")) << text.toStdString();
    EXPECT_TRUE(text.contains("==> val = -7")) << text.toStdString();
}

TEST(BridgeOrigin, OnlyInstalledContentAndTheStaticEndpointsOriginMayHaveTheBridge) {
    const QString content = bridgeorigin::contentFolder();
    const QString page = QUrl::fromLocalFile(content + "/main.html").toString();
    const QUrl home(QStringLiteral("https://apps.example.cn/certmanager/app.html"));
    // Each case gives the document's address, the scheme, host and port of the origin the page
    // really runs in (port 0 where none is given), and whether the bridge may attach.
    struct Case {
        QString url;
        QString scheme, host;
        int port;
        bool allowed;
    } cases[] = {
        {page, "file", "", 0, true},
        {QUrl::fromLocalFile(content + "/app_local.html").toString(), "file", "", 0, true},
        {QUrl::fromLocalFile(content + "/../content/main.html").toString(), "file", "", 0, true},
        {QUrl::fromLocalFile(content + "/../ZelkCertManager").toString(), "file", "", 0, false},
        {QUrl::fromLocalFile(content + "-other/main.html").toString(), "file", "", 0, false},
        {"file:///tmp/main.html", "file", "", 0, false},
        {"https://apps.example.cn/other/page.html", "https", "apps.example.cn", 0, true},
        {"https://APPS.example.cn:443/x", "https", "apps.example.cn", 443, true},
        {"http://apps.example.cn/x", "http", "apps.example.cn", 0, false},
        {"https://apps.example.cn:8443/x", "https", "apps.example.cn", 8443, false},
        {"https://apps.example.cn.evil.test/x", "https", "apps.example.cn.evil.test", 0, false},
        // An empty frame inherits the origin of its parent without being a page of it.
        {"about:blank", "https", "apps.example.cn", 0, false},
        // The address and the origin the page really runs in must agree.
        {"https://apps.example.cn/x", "https", "elsewhere.example", 0, false},
        {"data:text/html,hi", "", "", 0, false},
    };
    for (const Case& c : cases) {
        // Allowed: files under the content folder after ".." is resolved, and https pages on the
        // home host, where an explicit 443 and a host in capitals in the address still match.
        // Rejected: a sibling folder sharing the prefix, other schemes or ports, a longer host,
        // about:blank, a mismatched origin, and data URLs.
        EXPECT_EQ(c.allowed, bridgeorigin::allowsDocument(QUrl(c.url), c.scheme, c.host, c.port, home, content))
            << c.url.toStdString();
    }
    // With an empty home address, even the home host's https page is refused.
    EXPECT_FALSE(bridgeorigin::allowsDocument(QUrl("https://apps.example.cn/x"), "https", "apps.example.cn", 0, QUrl(),
                                              content));
}

}  // namespace
