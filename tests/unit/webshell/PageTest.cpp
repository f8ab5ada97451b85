// The real main page in the real web engine: what the user sees of the certificate list and the notices,
// the application frame's loading protocol, popup links, which frames get the bridge, Qt.quit() and the
// page-loaded signal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebFrame>

#include "AppConfig.h"
#include "BridgeOrigin.h"
#include "EventLoopWait.h"
#include "ProcessRunner.h"
#include "TestHttpServer.h"
#include "WebBridge/MainWebBridge.h"
#include "WebHelper.h"
#include "WebShellFixture.h"
#include "tessel/TraceLog.h"

using namespace webtest;

namespace {

// The exact notice text the page shows after the static application page fails to load; tests
// compare whole notice lists against it, so a change in the page's wording has to be made here as
// well.
const QString kStaticFailed = QString::fromUtf8("获取静态应用信息失败,请点击此【点击重试】重新更新!");
// The notice text for a dynamic page that fails; in that case the frame also falls back to the
// static page, as the dynamic-page test expects.
const QString kDynamicFailed = QString::fromUtf8("获取动态应用信息失败,请点击此【点击重试】重新更新!");

// Each test gets a new loopback HTTP server serving /app.html and a new page host with the
// page-load helper already connected. Both the static endpoint setting and the origin check
// therefore name this server. The bridge is not per-test: it comes from the process-wide helper.
class PageTest : public ::testing::Test {
protected:
    // Order matters: the route exists before the setting names it, and the helper is connected
    // before any load, so every loadFinished of the main frame reaches WebHelper::slotPageLoaded.
    void SetUp() override {
        server_.page("/app.html", "<html><body><p id=app>apps</p></body></html>");
        setStaticEndpoint(server_.url("/app.html").toString());
        host_.connectHelper();
    }

    // The bridge belongs to the process-wide helper and outlives the page host; PageHost's
    // destructor clears its script environment.
    MainWebBridge& bridge() { return *WebHelper::instance()->bridge(); }
    // The engine names a child frame's document by its base address only.
    QString appFrameUrl() { return host_.appFrame() ? host_.appFrame()->baseUrl().toString() : QString(); }
    // Gives "object" when the bridge object has been added to the application frame and
    // "undefined" when it has not. jsIn evaluates in the frame it is given, so callers use this
    // only after the frame is known to exist.
    QString typeOfBridgeInAppFrame() { return host_.jsIn(host_.appFrame(), "typeof mv").toString(); }
    // The text of each li in #notice-list, in document order. The list is empty when no notice is
    // shown.
    QStringList notices() {
        return host_
            .js("Array.prototype.map.call(document.querySelectorAll('#notice-list li'),"
                " function (li) { return li.textContent; })")
            .toStringList();
    }
    // The same address SetUp wrote into the static endpoint setting; the dynamic-page fallback is
    // expected to land on exactly this string.
    QString staticUrl() { return server_.url("/app.html").toString(); }

    // Members are destroyed in reverse order, so host_, and with it the page, goes away before
    // this server stops listening.
    TestHttpServer server_;
    PageHost host_;
};

// A failed load must neither emit sigPageInited nor attach anything, but it must leave "page load
// failed" in the trace log. Each later successful load emits the signal once: true the first time
// in this process, false afterwards.
TEST_F(PageTest, FirstLoadSaysSoOnceAndAFailedLoadSaysNothing) {
    QSignalSpy inited(WebHelper::instance(), &WebHelper::sigPageInited);
    // load returns the engine's own loadFinished result, which is false here.
    EXPECT_FALSE(host_.load(QUrl(QStringLiteral("http://127.0.0.1:1/unreachable.html"))));
    EXPECT_EQ(0, inited.count());
    // The trace log is the file main opened in the process's system root.
    QFile log(QString::fromStdString(tessel::traceLogPath()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("page load failed"));
    ASSERT_TRUE(host_.loadMainPage());
    ASSERT_TRUE(host_.loadMainPage());
    // Two successful loads give two emissions: index 0 carries true and index 1 carries false.
    ASSERT_EQ(2, inited.count());
    EXPECT_TRUE(inited.at(0).at(0).toBool());
    EXPECT_FALSE(inited.at(1).at(0).toBool());
    // Each successful load attached the bridge to the page again.
    EXPECT_EQ("object", host_.js("typeof mv").toString());
}

TEST_F(PageTest, CertificatesOfTheKeyAreShownAsCardsAndAnEmptyListAsNone) {
    ASSERT_TRUE(host_.loadMainPage());
    // A key made with Rsa1024 yields two certificate cards. Their data-kind attributes read "2,1",
    // and the first card is the one checked for the signature-certificate label, holder, validity
    // range, issuer and the view/export actions.
    makeKey("pair", vkey::CertSet::Rsa1024, "李四");
    loadKeys();
    const DevicePtr device = AppConfig::instance().appTask().currentDevice();
    ASSERT_TRUE(device);
    // buildCertList turns the current device's certificates into the list string, and updateCert
    // hands that string to the page's script.
    bridge().updateCert(MainWebBridge::buildCertList(device));

    EXPECT_EQ("2,1", host_
                         .js("Array.prototype.map.call(document.querySelectorAll('#cert-list .card'),"
                             " function (c) { return c.getAttribute('data-kind'); }).join(',')")
                         .toString());
    const QString firstCard = host_.js("document.querySelector('#cert-list .card').textContent").toString();
    EXPECT_TRUE(firstCard.contains(QString::fromUtf8("签名证书"))) << firstCard.toStdString();
    EXPECT_TRUE(firstCard.contains(QString::fromUtf8("李四")));
    EXPECT_TRUE(firstCard.contains(QString::fromUtf8(" 到 ")));
    EXPECT_TRUE(firstCard.contains(QString::fromUtf8("ZELK演示单位")));
    EXPECT_TRUE(firstCard.contains(QString::fromUtf8("查看")) && firstCard.contains(QString::fromUtf8("导出")));
    // While cards are shown, the empty-list placeholder is hidden. An empty string then clears
    // every card and shows the placeholder as a block.
    EXPECT_EQ("none", host_.js("document.getElementById('cert-empty').style.display").toString());

    bridge().updateCert(QString());
    EXPECT_EQ(0, host_.js("document.querySelectorAll('#cert-list .card').length").toInt());
    EXPECT_EQ("block", host_.js("document.getElementById('cert-empty').style.display").toString());
}

TEST_F(PageTest, CertificateOfATokenIsShownLikeAVirtualKeys) {
    ASSERT_TRUE(host_.loadMainPage());
    // Creates a token through the system tool; a non-zero exit fails the test and prints the
    // tool's error output.
    const auto made = zelktest::runProgram("zelk-sys", {"token", "create", "pagetok", "--cn", "王五令牌"});
    ASSERT_EQ(0, made.exitCode) << made.err;
    loadKeys();
    const DevicePtr device = AppConfig::instance().appTask().currentDevice();
    ASSERT_TRUE(device);
    bridge().updateCert(MainWebBridge::buildCertList(device));

    ASSERT_EQ(1, host_.js("document.querySelectorAll('#cert-list .card').length").toInt());
    // A token yields a single card, with data-kind "4".
    EXPECT_EQ("4", host_.js("document.querySelector('#cert-list .card').getAttribute('data-kind')").toString());
    const QString card = host_.js("document.querySelector('#cert-list .card').textContent").toString();
    EXPECT_TRUE(card.contains(QString::fromUtf8("签名证书"))) << card.toStdString();
    EXPECT_TRUE(card.contains(QString::fromUtf8("王五令牌"))) << card.toStdString();
    EXPECT_TRUE(card.contains(QString::fromUtf8("ZELK演示单位"))) << card.toStdString();
}

TEST_F(PageTest, CertificateFieldsAreShownAsTypedNeverAsMarkup) {
    ASSERT_TRUE(host_.loadMainPage());
    // A holder name made of markup. If the page inserted it as HTML, an img element would run its
    // onerror handler and set window.hit.
    const std::string name = "<img src=x onerror=window.hit=1><b>张三</b>";
    makeKey("markup", vkey::CertSet::Rsa1024, name);
    loadKeys();
    bridge().updateCert(MainWebBridge::buildCertList(AppConfig::instance().appTask().currentDevice()));
    EXPECT_EQ(2, host_.js("document.querySelectorAll('#cert-list .card').length").toInt());
    // The key library quotes a name with such characters; the page shows the name it was given.
    const QString shown = host_.js("document.querySelector('#cert-list .card .card-holder').textContent").toString();
    // Either form passes: the name exactly as given, or the same name wrapped in double quotes.
    EXPECT_TRUE(shown == QString::fromStdString(name) || shown == QString::fromStdString("\"" + name + "\""))
        << shown.toStdString();
    // No img or b element exists anywhere in the list, and window.hit stays undefined, so neither
    // the markup nor its handler ever ran.
    EXPECT_EQ(0, host_.js("document.querySelectorAll('#cert-list img, #cert-list b').length").toInt());
    EXPECT_EQ("undefined", host_.js("typeof window.hit").toString());

    // Nothing in the list is escaped, so values may hold quotes, commas and braces of the list's own form.
    const QString holder = QString::fromUtf8("O\"Brien, {x}\",\"");
    const QString issuer = QString::fromUtf8("CA \"}, {\"certtype\":\"9");
    // Cards follow the list order: item2 comes first, which is why the data-kind attributes read
    // "2,1".
    const QString item2 = "{\"certtype\":\"2\",\"certtypename\":\"" + holder +
                          "\",\"certyxq\":\"2026年01月01日 到 2027年01月01日\",\"certbfz\":\"" + issuer +
                          "\",\"certgj\":\"CN\",\"certdw\":\"<i>Org</i>\",\"certsf\":\"\"}";
    // The certsf value here is S followed by a stray quote before the closing brace; the second
    // card's text must still contain S".
    const QString item1 = QString::fromUtf8(
        "{\"certtype\":\"1\",\"certtypename\":\"乙\",\"certyxq\":\"y\","
        "\"certbfz\":\"b\",\"certgj\":\"\",\"certdw\":\"\",\"certsf\":\"S\"\"}");
    // The list form wraps its comma-separated items in "{[" and "]}".
    bridge().updateCert("{[" + item2 + "," + item1 + "]}");
    EXPECT_EQ("2,1", host_
                         .js("Array.prototype.map.call(document.querySelectorAll('#cert-list .card'),"
                             " function (c) { return c.getAttribute('data-kind'); }).join(',')")
                         .toString());
    EXPECT_EQ(holder, host_.js("document.querySelectorAll('#cert-list .card-holder')[0].textContent").toString());
    EXPECT_EQ(QString::fromUtf8("乙"),
              host_.js("document.querySelectorAll('#cert-list .card-holder')[1].textContent").toString());
    const QString card = host_.js("document.querySelector('#cert-list .card').textContent").toString();
    EXPECT_TRUE(card.contains(issuer)) << card.toStdString();
    // The unit field's tags appear as literal text, not as an element.
    EXPECT_TRUE(card.contains("<i>Org</i>")) << card.toStdString();
    EXPECT_TRUE(host_.js("document.querySelectorAll('#cert-list .card')[1].textContent").toString().contains("S\""));
}

TEST_F(PageTest, NoticesShowTheClientsMarkupAndTheRetryLinkIsBound) {
    ASSERT_TRUE(host_.loadMainPage());
    // The input has no spaces around the number, but the expected shown text has one on each side
    // of it.
    bridge().addNotify(QString::fromUtf8("您的证书有效期还剩下30天"), false);
    // A static-page timeout adds kStaticFailed after the notice that is already there.
    bridge().OnAppPageLoadTimeout(staticUrl(), 2);
    EXPECT_EQ((QStringList{QString::fromUtf8("您的证书有效期还剩下 30 天"), kStaticFailed}), notices());
    // The first notice's span is coloured red.
    EXPECT_EQ("red", host_.js("document.querySelector('#notice-list li span').style.color").toString());
    // The retry link shown in the failure notice has a click handler bound to it.
    EXPECT_EQ("function", host_.js("typeof document.getElementById('retryid').onclick").toString());

    // clearNotify removes every notice, leaving the list empty.
    bridge().clearNotify();
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(PageTest, StaticPageThatNeverAnswersGivesTheRetryNoticeAndTheLocalPage) {
    // The server reads the request and never answers it, so only the page's own timeout ends this
    // load.
    server_.hang("/never.html");
    ASSERT_TRUE(host_.loadMainPage());
    bridge().loadAppPage(server_.url("/never.html").toString().toStdString(), 300, 2);

    // The base address is compared with endsWith, because the installed content folder's location
    // differs between runs.
    ASSERT_TRUE(zelktest::spinUntil([&] { return appFrameUrl().endsWith("/content/app_local.html"); }, 15000))
        << appFrameUrl().toStdString();
    // The fallback page lives in the installed content, so it gets the bridge.
    ASSERT_TRUE(zelktest::spinUntil([&] { return typeOfBridgeInAppFrame() == "object"; }, 15000));
    EXPECT_EQ(QStringList{kStaticFailed}, notices());
    // The fallback page offers the authority's application through the bridge, and the bridge script's
    // helpers reach the client.
    EXPECT_EQ("function", host_.jsIn(host_.appFrame(), "typeof zelk.openApplication").toString());
    // zelk.openUrl reaches the default handler, which main replaced with a script that appends
    // "open <target>" to the shell record.
    clearShellRecords();
    host_.jsIn(host_.appFrame(), "zelk.openUrl('http://from.page/x', false)");
    ASSERT_TRUE(waitForShellRecords(1));
    EXPECT_EQ(QStringList{QStringLiteral("open http://from.page/x")}, shellRecords());

    // The retry asks for the page that failed again.
    host_.js("document.getElementById('retryid').click()");
    EXPECT_TRUE(notices().isEmpty());
    ASSERT_TRUE(host_.waitJs("document.getElementById('appframe').src.indexOf('/never.html') > 0"));
}

TEST_F(PageTest, DynamicPageThatNeverAnswersFallsBackToTheStaticPage) {
    server_.hang("/dynamic.html");
    ASSERT_TRUE(host_.loadMainPage());
    bridge().loadAppPage(server_.url("/dynamic.html").toString().toStdString(), 300, 3);

    // The fallback target must equal the static endpoint address exactly.
    ASSERT_TRUE(zelktest::spinUntil([&] { return appFrameUrl() == staticUrl(); }, 15000))
        << appFrameUrl().toStdString();
    ASSERT_TRUE(zelktest::spinUntil([&] { return typeOfBridgeInAppFrame() == "object"; }, 15000));
    EXPECT_EQ(QStringList{kDynamicFailed}, notices());
    // Reading the static page's own paragraph through the frame proves that its content actually
    // loaded.
    EXPECT_EQ("apps", host_.jsIn(host_.appFrame(), "document.getElementById('app').textContent").toString());
}

TEST_F(PageTest, OnlyPagesOfTheStaticOriginOrInstalledContentGetTheBridge) {
    TestHttpServer other;
    other.page("/app.html", "<html><body>other</body></html>");
    // This address starts at the static origin but redirects to the other server, so the page ends
    // on a foreign origin and gets no bridge.
    server_.redirect("/away.html", other.url("/app.html").toString());
    server_.page("/same.html", "<html><body>same</body></html>");
    // A local file outside the content folder gets no bridge, even though it uses the same file
    // scheme as the installed content.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile local(folder.filePath("page.html"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("<html><body>local</body></html>");
    local.close();

    ASSERT_TRUE(host_.loadMainPage());
    struct Case {
        QUrl url;
        QString bridge;
    } cases[] = {
        {server_.url("/same.html"), "object"},
        {other.url("/app.html"), "undefined"},
        {server_.url("/away.html"), "undefined"},
        {QUrl::fromLocalFile(folder.filePath("page.html")), "undefined"},
        {QUrl::fromLocalFile(bridgeorigin::contentFolder() + "/app_local.html"), "object"},
    };
    // Each case loads into the same main page in turn, and each waits for the page's request to
    // end before checking.
    for (const Case& c : cases) {
        // FullyEncoded turns the temporary folder's path into a properly escaped address.
        bridge().loadAppPage(c.url.toString(QUrl::FullyEncoded).toStdString(), 10000, 2);
        // The page reports the load to the bridge when it ends its request.
        ASSERT_TRUE(host_.waitJs("!appRequest.pending")) << c.url.toString().toStdString();
        EXPECT_EQ(c.bridge, typeOfBridgeInAppFrame()) << c.url.toString().toStdString();
    }
}

TEST_F(PageTest, QtQuitClosesTheContainerOnly) {
    ASSERT_TRUE(host_.loadMainPage());
    ASSERT_TRUE(host_.container().isVisible());
    // Qt.quit() from the page hides only the web container; the window around it stays visible.
    host_.js("Qt.quit()");
    EXPECT_FALSE(host_.container().isVisible());
    EXPECT_TRUE(host_.window().isVisible());
}

TEST_F(PageTest, PopupOpensOncePerKeyFromTheFirstFrameThatHasOneAndSkipsEmptyValues) {
    // Three child frames: the first has an empty popup value, and the second and third each have
    // an address.
    server_.page("/frames.html",
                 "<html><body><iframe src='/empty.html'></iframe><iframe src='/p1.html'></iframe>"
                 "<iframe src='/p2.html'></iframe></body></html>");
    server_.page("/empty.html", "<html><body><input id=zelk_popup value=''></body></html>");
    server_.page("/p1.html", "<html><body><input id=zelk_popup value='http://popup.example/one'></body></html>");
    server_.page("/p2.html", "<html><body><input id=zelk_popup value='http://popup.example/two'></body></html>");
    // The trust id is set so the test can check that popups open once per key.
    makeKey("first", vkey::CertSet::Rsa1024, "甲", "TRUSTAAA01");
    loadKeys();
    ASSERT_EQ("TRUSTAAA01", AppConfig::instance().appTask().trustId());
    clearShellRecords();

    // Loading the frames page runs the first scan. It opens the address from the first frame whose
    // value is non-empty, through Internet Explorer, which is recorded as "ie ...".
    ASSERT_TRUE(host_.load(server_.url("/frames.html")));
    ASSERT_TRUE(waitForShellRecords(1));
    // A second scan for the same key opens nothing new.
    bridge().OnAppPageLoaded(QStringLiteral("appframe"), QString());
    // A mark opened after the second scan: whatever that scan opened was started before it.
    bridge().OpenURL(0, QStringLiteral("http://mark.example/"));
    ASSERT_TRUE(zelktest::spinUntil([] { return shellRecords().contains("open http://mark.example/"); }, 15000));
    EXPECT_EQ((QStringList{QStringLiteral("ie http://popup.example/one"), QStringLiteral("open http://mark.example/")}),
              shellRecords());
    clearShellRecords();

    // Swapping to a key with a different trust id makes the same popup open once more, again from
    // the second frame, not the third.
    unplugKey("first");
    loadKeys();
    makeKey("second", vkey::CertSet::Rsa1024, "乙", "TRUSTBBB02");
    loadKeys();
    ASSERT_EQ("TRUSTBBB02", AppConfig::instance().appTask().trustId());
    bridge().OnAppPageLoaded(QStringLiteral("appframe"), QString());
    ASSERT_TRUE(waitForShellRecords(1));
    EXPECT_EQ(QStringList{QStringLiteral("ie http://popup.example/one")}, shellRecords());
}

}  // namespace
