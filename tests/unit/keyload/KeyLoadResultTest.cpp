// What a finished key load turns into: the calls on the window, the page and the controller, in their order,
// the registry's trust identifier, the key-state record and the messages to other programs' windows.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "EventLoopWait.h"
#include "KeyLoadResult.h"
#include "TempSysRoot.h"
#include "TestCerts.h"
#include "TestKeys.h"
#include "bean/CertKinds.h"
#include "bean/DeviceSteps.h"
#include "plat/fileutil.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/window.h"
#include "tessel/Clock.h"
#include "tessel/LogOptions.h"
#include "tessel/TraceLog.h"

namespace {

// Fixed time for the clock below; the validity dates in the tests are offsets from it.
constexpr std::time_t kNow = 1700000000;
constexpr std::time_t kDay = 86400;
constexpr const char* kEndpoint = "https://app.example/app_local.html";
// Stored in the device as GBK and expected back as UTF-8 in keyInfo and certificate list calls.
constexpr const char* kKeyName = "张三的KEY [ZK01]";

// Stands in for the window: each action appends one text line to calls, so tests compare the exact
// order. The public fields set what its queries answer.
class RecordingHost : public KeyLoadHost {
public:
    std::vector<std::string> calls;
    bool window = true;
    bool hidden = true;
    bool onInsert = false;
    bool armed = false;
    std::string endpoint = kEndpoint;

    bool hasMainWindow() const override { return window; }
    bool mainWindowHidden() const override { return hidden; }
    void setTrayBlinking(bool on) override { add(on ? "blink 1" : "blink 0"); }
    // The first line of a balloon is enough to tell it.
    void showTrayMessage(const QString& text, int ms) override {
        add("tray " + text.section(QStringLiteral("\r\n"), 0, 0).toStdString() + " " + std::to_string(ms));
    }
    void showKeyInfo(const QString& name, const QString& trustId) override {
        add("keyInfo " + name.toStdString() + "|" + trustId.toStdString());
    }
    void minimizeMainWindow() override { add("minimize"); }
    void refreshTrayIcon() override { add("refreshTray"); }
    void showMainWindow() override { add("showMain"); }
    void loadAppPage(const std::string& url, int timeoutMs, int pageType) override {
        add("appPage " + url + " " + std::to_string(timeoutMs) + " " + std::to_string(pageType));
    }
    void updateCert(const QString& text) override { add("updateCert " + text.toStdString()); }
    QString certList(const DevicePtr& device) const override {
        // Names the device whose list was asked for, so updateCert lines show which key was
        // passed.
        return device ? QStringLiteral("LIST:") + QString::fromStdString(plat::gbkToUtf8(device->displayName()))
                      : QStringLiteral("LIST:none");
    }
    void clearNotify() override { add("clearNotify"); }
    void addNotify(const QString& text, bool raw) override {
        add("notify " + text.toStdString() + (raw ? " raw" : ""));
    }
    std::string staticEndpoint() override { return endpoint; }
    bool showOnInsert() const override { return onInsert; }
    bool messageTimerArmed() const override { return armed; }
    void startMessageTaskMode4() override { add("message4"); }
    void stopCompanionPrograms() override { add("stopCompanions"); }
    void armUpdateTimer() override { add("armUpdate"); }
    void startLoadTask() override { add("startLoad"); }
    void releaseKeyAccessLock() override { add("releaseLock"); }

private:
    void add(const std::string& call) { calls.push_back(call); }
};

class KeyLoadResultTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The trace log goes into the temporary root so that tests can search it.
        ASSERT_EQ(tessel::kTraceOk, tessel::traceLogInit(root_.file("trace.log").c_str(), tessel::kLogStandard, false));
    }
    void TearDown() override { tessel::traceLogShutdown(); }

    // A certificate of the kind, valid from notBefore to notAfter, named 张三.
    CertPtr cert(int kind, std::time_t notBefore, std::time_t notAfter, const std::string& trustId) {
        zelktest::CertSpec spec;
        spec.cn = "张三";
        spec.key = key_.get();
        spec.notBefore = notBefore;
        spec.notAfter = notAfter;
        auto made = std::make_shared<Cert>(kind);
        // The DER comes from a certificate built for the spec; the trust identifier and certInfo3
        // are set on the object, not in the DER.
        made->der().assign(zelktest::makeCert(spec));
        made->updateValidity();
        made->setSubjectCN(plat::utf8ToGbk("张三"));
        made->setTrustId(trustId);
        made->setCertInfo3("3A5F");
        return made;
    }
    // An RSA-2048 pair whose signing certificate ends in 10 days.
    std::vector<CertPtr> validPair() {
        // One hour short of ten days, yet the expected reminder still says 10 days.
        return {cert(bean::kKindSignRsa2048, kNow - 30 * kDay, kNow + 10 * kDay - 3600, "SF0001"),
                cert(bean::kKindEncRsa2048, kNow - 30 * kDay, kNow + 10 * kDay - 3600, "SF0001")};
    }
    static DevicePtr device(const std::vector<CertPtr>& certs) {
        // The first constructor argument comes back as the record's device type 1. Loaded state 1
        // makes the handler act on the device.
        auto made = std::make_shared<Device>(1, "KID-1");
        made->setNames(plat::utf8ToGbk(kKeyName), "ZK01");
        for (const CertPtr& c : certs) made->addCert(c);
        made->setLoaded(1);
        return made;
    }
    static LoadOutcome newKey(const DevicePtr& dev, int readStatus = bean::kStepOk,
                              int registerStatus = bean::kStepOk) {
        // Fields in order: key state, read status, registration status, device.
        return LoadOutcome{bean::kLoadNewKey, readStatus, registerStatus, dev};
    }
    static LoadOutcome noKey(int keyState = bean::kLoadKeyRemoved) {
        return LoadOutcome{keyState, bean::kStepOk, bean::kStepOk, nullptr};
    }

    static std::string registryTrustId() {
        plat::RegKey key;
        if (plat::RegKey::open(plat::Hive::CurrentUser, "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup", plat::kKeyRead,
                               key) != plat::kOk) {
            // The two markers tell a missing registry key apart from a missing value.
            return "<no key>";
        }
        plat::RegValue value;
        return key.query("USER_CERT_TRUSTID", value) == plat::kOk ? value.text : "<none>";
    }
    std::string traceLog() const { return plat::readWholeFile(root_.file("trace.log")).value_or(""); }

    zelktest::TempSysRoot root_;
    tessel::FixedClock clock_{kNow};
    zelktest::Pkey key_ = zelktest::rsaKey(1024);
    RecordingHost host_;
    // Declared after host_, which it is given, so the host is built first and destroyed last.
    KeyLoadResult result_{host_};
};

TEST_F(KeyLoadResultTest, NewKeyWithASigningCertificate) {
    const DevicePtr key = device(validPair());
    // A running task only starts the tray blinking, the first recorded call.
    result_.handle(kTaskRunning, LoadOutcome());
    result_.handle(kTaskFinished, newKey(key));
    // The trust identifier is empty in the first keyInfo call and SF0001 in the last, after
    // registration. The lock is released at the very end.
    const std::vector<std::string> expected = {
        "blink 1",
        "blink 0",
        std::string("appPage ") + kEndpoint + " 3000 2",
        "updateCert ",
        "clearNotify",
        std::string("keyInfo ") + kKeyName + "|",
        "notify 您的证书有效期还剩下10天",
        "tray 已注册《张三》证书 4000",
        std::string("updateCert LIST:") + kKeyName,
        "armUpdate",
        std::string("keyInfo ") + kKeyName + "|SF0001",
        "releaseLock",
    };
    EXPECT_EQ(expected, host_.calls);
    EXPECT_EQ("SF0001", result_.trustId());
    EXPECT_EQ("SF0001", registryTrustId());

    KeyStateRecord::Fields record;
    ASSERT_TRUE(KeyStateRecord::readPublished(record));
    // Marker 1 and device type 1 come from the Device constructor, the medium name from setNames.
    // The trust identifier, certInfo3 and DER come from the RSA-2048 signing certificate.
    EXPECT_EQ(1, record.marker);
    EXPECT_EQ(1, record.devType);
    EXPECT_EQ("ZK01", record.mediumId);
    EXPECT_EQ("SF0001", record.trustId);
    EXPECT_EQ("3A5F", record.certInfo3);
    EXPECT_EQ(key->findCert(bean::kKindSignRsa2048)->derBase64(), record.derBase64);

    // The lock goes with the first finished load only; the window comes up when the setting asks for it, and
    // the message client hears of the key when it is dealt with.
    host_.calls.clear();
    host_.onInsert = true;
    host_.armed = true;
    result_.handle(kTaskFinished, newKey(device(validPair())));
    EXPECT_EQ(0, std::count(host_.calls.begin(), host_.calls.end(), "releaseLock"));
    EXPECT_EQ(1, std::count(host_.calls.begin(), host_.calls.end(), "showMain"));
    EXPECT_EQ(2, std::count(host_.calls.begin(), host_.calls.end(), "message4"));
    EXPECT_NE(std::string::npos, traceLog().find("==> \n\nKey State is change......\n\n"));
}

TEST_F(KeyLoadResultTest, ExpiryReminderByValidity) {
    struct Case {
        std::time_t notBefore;
        std::time_t notAfter;
        std::string text;
    };
    // Not valid for another 3 days less a minute reads as 3 days to go. 400 days left reads as
    // 400. Expired 5 days less a second ago reads as 5 days expired.
    const Case cases[] = {
        {kNow + 3 * kDay - 60, kNow + 300 * kDay, "notify 您的证书还有3天才开始生效"},
        {kNow - kDay, kNow + 400 * kDay, "notify 您的证书有效期还剩下400天"},
        {kNow - 400 * kDay, kNow - 5 * kDay + 1, "notify 您的证书已过期5天"},
    };
    for (const Case& c : cases) {
        host_.calls.clear();
        // A single RSA-1024 signing certificate with no trust identifier.
        result_.handle(kTaskFinished, newKey(device({cert(bean::kKindSignRsa1024, c.notBefore, c.notAfter, "")})));
        EXPECT_EQ(1, std::count(host_.calls.begin(), host_.calls.end(), c.text)) << c.text;
    }
}

TEST_F(KeyLoadResultTest, KeyWithoutCertificatesOrWithAFailedRegistration) {
    // Nothing could be read: the notice reaches the tray too while the window is hidden, and the window goes
    // to the tray; the record still tells the key.
    result_.handle(kTaskFinished, newKey(device({}), bean::kStepFailed));
    // The notice that the key holds no certificate goes to the tray first, then to the page, and
    // no trust identifier is written.
    const std::vector<std::string> expected = {
        "blink 0",
        std::string("appPage ") + kEndpoint + " 3000 2",
        "updateCert ",
        "clearNotify",
        std::string("keyInfo ") + kKeyName + "|",
        "tray 您的KEY内无证书 4000",
        "notify 您的KEY内无证书",
        std::string("updateCert LIST:") + kKeyName,
        "armUpdate",
        "minimize",
        "releaseLock",
    };
    EXPECT_EQ(expected, host_.calls);
    EXPECT_EQ("<none>", registryTrustId());
    KeyStateRecord::Fields record;
    ASSERT_TRUE(KeyStateRecord::readPublished(record));
    EXPECT_EQ("ZK01", record.mediumId);
    // There is no signing certificate, so the DER text is empty.
    EXPECT_EQ("", record.derBase64);

    // A visible window: the notices go to the page alone.
    host_.hidden = false;
    host_.calls.clear();
    result_.handle(kTaskFinished, newKey(device(validPair()), bean::kStepOk, bean::kStepFailed));
    // The registration failure notice reaches the page once and the tray not at all.
    EXPECT_EQ(1, std::count(host_.calls.begin(), host_.calls.end(), "notify 注册证书失败"));
    EXPECT_EQ(0, std::count(host_.calls.begin(), host_.calls.end(), "tray 注册证书失败 4000"));
}

TEST_F(KeyLoadResultTest, KeyGoneAndExplicitReload) {
    // A removed key and no key give the same start: companions stopped, the tray refreshed, empty
    // key info and a notice to insert the certificate.
    for (int state : {bean::kLoadKeyRemoved, bean::kLoadNoKey}) {
        host_.calls.clear();
        result_.handle(kTaskFinished, noKey(state));
        const std::vector<std::string> expected = {
            "blink 0",
            "stopCompanions",
            std::string("appPage ") + kEndpoint + " 3000 2",
            "refreshTray",
            "updateCert ",
            "keyInfo |",
            "clearNotify",
            "notify 请插入您的数字证书",
            "minimize",
        };
        // Only the first calls are compared; whatever follows is not checked.
        EXPECT_EQ(expected, std::vector<std::string>(host_.calls.begin(), host_.calls.begin() + expected.size()))
            << state;
    }
    // A reload that finds a key does not restart the renewal wait; the first load without a key ends the
    // reload and, as it was one, leaves the window where it is.
    result_.setExplicitReload(true);
    host_.calls.clear();
    result_.handle(kTaskFinished, newKey(device(validPair())));
    EXPECT_EQ(0, std::count(host_.calls.begin(), host_.calls.end(), "armUpdate"));
    EXPECT_TRUE(result_.explicitReload());
    host_.calls.clear();
    result_.handle(kTaskFinished, noKey());
    EXPECT_EQ(0, std::count(host_.calls.begin(), host_.calls.end(), "minimize"));
    EXPECT_FALSE(result_.explicitReload());
}

TEST_F(KeyLoadResultTest, PendingDeviceEventStartsOneMoreLoadAndAnUnloadedDeviceChangesNothing) {
    result_.setDeviceEventPending(true);
    const DevicePtr half = device(validPair());
    half->setLoaded(0);
    // The half-loaded device (loaded 0) gets only the tail calls, and the pending event is kept.
    result_.handle(kTaskFinished, newKey(half));
    EXPECT_EQ((std::vector<std::string>{"blink 0", "releaseLock"}), host_.calls);
    EXPECT_TRUE(result_.deviceEventPending());

    host_.calls.clear();
    // A load without a key uses up the pending event: one more load is started and the flag is
    // cleared.
    result_.handle(kTaskFinished, noKey());
    EXPECT_EQ(1, std::count(host_.calls.begin(), host_.calls.end(), "startLoad"));
    EXPECT_FALSE(result_.deviceEventPending());
    // Any other key state (the same key, a failure) goes straight to the tail.
    host_.calls.clear();
    result_.handle(kTaskFinished, LoadOutcome{bean::kLoadSameKey, 0, 0, half});
    EXPECT_EQ(std::vector<std::string>{"blink 0"}, host_.calls);
    // A run that timed out changes nothing.
    host_.calls.clear();
    result_.handle(kTaskTimedOut, LoadOutcome());
    EXPECT_TRUE(host_.calls.empty());
}

TEST_F(KeyLoadResultTest, ReloadReplyWaitsForALoadThatFindsAKeyAndThePinWindowClosesAfterEveryLoad) {
    std::vector<uint32_t> toRenewal;
    std::vector<uint32_t> toPin;
    // Windows with the class and titles the handler posts to; each records the message numbers it
    // receives.
    plat::WindowEndpoint renewal("QWidget", "ZELK证书更新");
    renewal.setHandler([&](const plat::WinMessage& m) { toRenewal.push_back(m.message); });
    plat::WindowEndpoint pin("QWidget", "PIN码修改");
    pin.setHandler([&](const plat::WinMessage& m) { toPin.push_back(m.message); });

    result_.setReloadReplyPending(true);
    // A load without a key leaves the reply owed.
    result_.handle(kTaskFinished, noKey(bean::kLoadNoKey));
    EXPECT_TRUE(result_.reloadReplyPending());
    // A load that finds a key sends the reply and clears the flag.
    result_.handle(kTaskFinished, newKey(device(validPair())));
    EXPECT_FALSE(result_.reloadReplyPending());
    // Both loads closed the PIN window, one close each.
    ASSERT_TRUE(zelktest::spinUntil([&] { return toPin.size() == 2; }, 10000));
    // Everything posted so far has arrived: a marker posted after it comes last.
    ASSERT_EQ(plat::kOk, plat::postMessage(renewal.handle(), 4242, 0, 0));
    ASSERT_TRUE(zelktest::spinUntil([&] { return !toRenewal.empty() && toRenewal.back() == 4242; }, 10000));
    // Only one message reached the renewal window before the marker, though two loads finished.
    EXPECT_EQ((std::vector<uint32_t>{1227, 4242}), toRenewal);
    EXPECT_EQ((std::vector<uint32_t>{plat::kWmClose, plat::kWmClose}), toPin);
}

TEST_F(KeyLoadResultTest, FailuresAroundThePageAndTheRegistryAreLoggedAndTheHandlingGoesOn) {
    // An empty endpoint and a deleted registry key make the page load and the trust identifier
    // write fail.
    host_.endpoint.clear();
    host_.onInsert = true;
    plat::RegKey::deleteKey(plat::Hive::CurrentUser, "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup");
    result_.handle(kTaskFinished, newKey(device(validPair())));
    // rfind at 0 matches a prefix only, so no call may start with appPage.
    for (const std::string& call : host_.calls) EXPECT_NE(0u, call.rfind("appPage", 0)) << call;
    // Handling still reaches the window and publishes the record.
    EXPECT_EQ(1, std::count(host_.calls.begin(), host_.calls.end(), "showMain"));
    const std::string log = traceLog();
    EXPECT_NE(std::string::npos, log.find("==> StaticURL is empty!\n")) << log;
    EXPECT_NE(std::string::npos, log.find("==> UpdateTrusIDToReg Error!!!\n")) << log;
    KeyStateRecord::Fields record;
    EXPECT_TRUE(KeyStateRecord::readPublished(record));
}

TEST_F(KeyLoadResultTest, NotifyRoutes) {
    struct Case {
        int route;
        bool hidden;
        std::vector<std::string> calls;
    };
    // Routes 1 and 3 go to the tray, and 2 and 6 to the page. Route 4 goes to both while the
    // window is hidden and to the page alone when it shows. Route 0 goes nowhere.
    const Case cases[] = {
        {1, true, {"tray 提示 4000"}},
        {2, true, {"notify 提示"}},
        {3, true, {"tray 提示 4000"}},
        {4, true, {"tray 提示 4000", "notify 提示"}},
        {4, false, {"notify 提示"}},
        {6, true, {"notify 提示"}},
        {0, true, {}},
    };
    for (const Case& c : cases) {
        host_.calls.clear();
        host_.hidden = c.hidden;
        result_.notify(QStringLiteral("提示"), c.route, false);
        EXPECT_EQ(c.calls, host_.calls) << c.route << c.hidden;
    }
    host_.calls.clear();
    // With the raw flag set the text is passed on as it is, flagged raw.
    result_.notify(QStringLiteral("<b>"), 2, true);
    EXPECT_EQ(std::vector<std::string>{"notify <b> raw"}, host_.calls);
}

}  // namespace
