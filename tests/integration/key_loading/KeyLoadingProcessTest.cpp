// Plugging keys into and pulling them out of a machine where the client runs: what lands in the personal
// store, the registry and the key-state record, and how many times the client reads the key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "KeyFixture.h"
#include "PersonalStoreFixture.h"
#include "ProcessRunner.h"
#include "keyimage/UsbPorts.h"
#include "plat/cert.h"
#include "plat/fileutil.h"
#include "plat/service.h"
#include "plat/sysroot.h"
#include "plat/window.h"

namespace {

using zelktest::personalStore;

constexpr const char* kClient = "ZelkCertManager";
constexpr const char* kWindowClass = "QWidget";
constexpr const char* kWindowTitle = "数字证书客户端";
constexpr uint32_t kShowRequest = 1135;
constexpr uint32_t kReloadRequest = 1226;
constexpr uint32_t kQuitRequest = 3034;
constexpr uint32_t kDeviceChange = 0x0219;
constexpr int kWait = 20000;

class KeyLoadingTest : public zelktest::KeyFixture {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("ZELK_MSGBOX_AUTO", "1", 1);
        plat::sysRoot();
    }

    // Starts the client and waits until its event loop runs (its device notifications are set up by then)
    // and the first reading of the keys, which the page's first load starts, has ended. The counts below
    // leave that reading out.
    void startClient() {
        skippedStarted_ = skippedFinished_ = skippedStates_ = 0;
        const int before = finished();
        client_ = std::make_unique<zelktest::Background>(kClient, std::vector<std::string>{"-silent"});
        ASSERT_TRUE(zelktest::waitFor([] { return window() != 0; }, kWait));
        // The first reading hides the window when it finds no key, so the window is shown after it: a show
        // request answered before a late first reading would be undone by it.
        ASSERT_TRUE(zelktest::waitFor([before] { return finished() > before; }, kWait));
        ASSERT_EQ(plat::kOk, plat::postMessage(window(), kShowRequest, 0, 0));
        ASSERT_TRUE(zelktest::waitFor([] { return plat::isWindowVisible(window()); }, kWait));
        skippedStarted_ = started();
        skippedFinished_ = finished();
        skippedStates_ = static_cast<int>(loadStates().size());
    }
    void quitClient() {
        ASSERT_EQ(plat::kOk, plat::postMessage(window(), kQuitRequest, 0, 0));
        EXPECT_EQ(0, client_->wait(kWait));
    }
    static plat::WindowHandle window() { return plat::findWindow(kWindowClass, kWindowTitle); }

    static std::string traceLog() {
        return plat::readWholeFile(plat::sysPath("drive_c/ProgramData/Zelk/zelk_certmgr.log")).value_or("");
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    static int started() { return count(traceLog(), "==> Key load started") - skippedStarted_; }
    static int finished() { return count(traceLog(), "==> Key load finished") - skippedFinished_; }
    // The key states of the finished loads, in order.
    static std::vector<int> loadStates() {
        std::vector<int> states;
        const std::string log = traceLog();
        const std::regex line(R"(==> Key load finished, key state (-?\d+)\n)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
            states.push_back(std::stoi((*it)[1]));
        }
        states.erase(states.begin(), states.begin() + std::min<size_t>(skippedStates_, states.size()));
        return states;
    }
    static bool waitFinished(int n) {
        return zelktest::waitFor([n] { return finished() >= n; }, kWait);
    }

    static bool waitRegistrations(size_t n) { return zelktest::waitPersonalStore(n, kWait); }

    static zelktest::RunResult sys(const std::vector<std::string>& args) {
        return zelktest::runProgram("zelk-sys", args);
    }

    // A burst of device-change messages as a key sends them.
    static void deviceBurst(uint64_t wParam) {
        for (int i = 0; i < 3; ++i) ASSERT_EQ(plat::kOk, plat::postMessage(window(), kDeviceChange, wParam, 0));
    }

    std::unique_ptr<zelktest::Background> client_;
    // The loads before the test's own: those of the start.
    static inline int skippedStarted_ = 0;
    static inline int skippedFinished_ = 0;
    static inline int skippedStates_ = 0;
};

TEST_F(KeyLoadingTest, PluggedKeyIsRegisteredAndPublishedAndWithdrawnWhenPulledOut) {
    vkey::KeyRequest request;
    request.name = "alice";
    request.certs = vkey::CertSet::Rsa2048;
    request.commonName = "张三";
    request.trustId = "SF20240001";
    request.mediumId = "ZK0815";
    makeKey(request, false);
    startClient();
    EXPECT_EQ(1, sys({"record"}).exitCode);

    ASSERT_TRUE(vkey::plugKey("alice"));
    ASSERT_TRUE(waitRegistrations(2));
    const auto store = personalStore();
    EXPECT_EQ("张三(签名证书-2048)", store[0].friendlyName.value_or("-"));
    EXPECT_EQ("张三(加密证书-2048)", store[1].friendlyName.value_or("-"));
    for (const auto& entry : store) {
        ASSERT_TRUE(entry.keyProv);
        EXPECT_EQ(plat::kVendorProviderName, entry.keyProv->providerName);
    }
    ASSERT_TRUE(zelktest::waitFor([] { return finished() >= 1; }, kWait));
    EXPECT_EQ("SF20240001\n",
              sys({"reg", "query", "HKCU\\SOFTWARE\\Zelk\\keyMiddleware\\SysSetup", "USER_CERT_TRUSTID"}).out);

    const zelktest::RunResult record = sys({"record"});
    ASSERT_EQ(0, record.exitCode) << record.err;
    EXPECT_TRUE(std::regex_match(record.out, std::regex("marker=1\ndevType=1\nmediumId=ZK0815\ntrustId=SF20240001\n"
                                                        "certInfo3=[0-9A-F]+\nderBase64=MII[A-Za-z0-9+/=]{73}\\\\r\\\\n"
                                                        "[A-Za-z0-9+/=\\\\rn]+\n")))
        << record.out;

    vkey::unplugKey("alice");
    ASSERT_TRUE(waitRegistrations(0));
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ((std::vector<int>{12, 13}), loadStates());
    // Other programs still read the key that was there.
    EXPECT_EQ(record.out, sys({"record"}).out);
    quitClient();
}

TEST_F(KeyLoadingTest, PlugsAndUnplugsWithin200MsGiveOneLoadThatFindsNoKey) {
    vkey::KeyRequest request;
    request.name = "quick";
    makeKey(request, false);
    startClient();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(vkey::plugKey("quick"));
        ASSERT_TRUE(vkey::unplugKey("quick"));
    }
    ASSERT_TRUE(waitFinished(1));
    quitClient();
    EXPECT_EQ(std::vector<int>{11}, loadStates());
    EXPECT_EQ(1, started());
    EXPECT_TRUE(personalStore().empty());
}

TEST_F(KeyLoadingTest, DeviceEventsDuringASlowLoadGiveExactlyOneMoreLoad) {
    vkey::KeyRequest request;
    request.name = "slow";
    makeKey(request, false);
    // The first certificate read takes six seconds.
    editImage("slow", [](vkey::KeyImage& img) { img.faults["ZELK_ReadLabel"] = {0, 6000, 1}; });
    startClient();
    ASSERT_TRUE(vkey::plugKey("slow"));
    ASSERT_TRUE(zelktest::waitFor([] { return started() == 1; }, kWait));
    // Two separate device events while the load runs.
    deviceBurst(0x8000);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    deviceBurst(0x8004);
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(2, started());
    EXPECT_EQ((std::vector<int>{12, 10}), loadStates());
    EXPECT_EQ(2u, personalStore().size());
    quitClient();
    EXPECT_EQ(2, started());
}

TEST_F(KeyLoadingTest, WhileTheMakersServiceRunsOnlyRemovalsLoad) {
    ASSERT_EQ(plat::kOk, plat::setServiceState("ZelkSvrFramework", "running"));
    vkey::KeyRequest request;
    request.name = "svc";
    makeKey(request, false);
    startClient();
    ASSERT_TRUE(vkey::plugKey("svc"));
    // Time enough for a load that should not come; the pull-out's load then shows whether one came.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(vkey::unplugKey("svc"));
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(std::vector<int>{11}, loadStates());
    EXPECT_TRUE(personalStore().empty());
    quitClient();
    EXPECT_EQ(1, started());
}

TEST_F(KeyLoadingTest, ReloadRequestIsAnsweredAfterTheFirstLoadThatFindsAKey) {
    vkey::KeyRequest request;
    request.name = "renew";
    makeKey(request, false);
    startClient();
    zelktest::Background renewal("zelk-sys", {"window", "open", "QWidget", "ZELK证书更新"});
    ASSERT_TRUE(zelktest::waitFor([] { return plat::findWindow("QWidget", "ZELK证书更新") != 0; }, kWait));

    ASSERT_EQ(plat::kOk, plat::postMessage(window(), kReloadRequest, 2, 0));
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(std::vector<int>{11}, loadStates());
    // Whatever the client posted before is printed before this marker.
    ASSERT_EQ(0, sys({"window", "post", "QWidget", "ZELK证书更新", "4242"}).exitCode);
    ASSERT_TRUE(zelktest::waitFor([&] { return renewal.output().find("4242\t") != std::string::npos; }, kWait));
    EXPECT_EQ("4242\t0\t0\n", renewal.output());

    ASSERT_TRUE(vkey::plugKey("renew"));
    ASSERT_TRUE(zelktest::waitFor([&] { return renewal.output().find("1227\t0\t0\n") != std::string::npos; }, kWait));
    EXPECT_EQ(2u, personalStore().size());

    // With the key in: the key is read anew (its registrations withdrawn and made again) and answered.
    ASSERT_EQ(plat::kOk, plat::postMessage(window(), kReloadRequest, 2, 0));
    ASSERT_TRUE(zelktest::waitFor([&] { return count(renewal.output(), "1227\t0\t0\n") == 2; }, kWait));
    EXPECT_EQ(2, count(traceLog(), "Key load started, forced=1\n"));
    EXPECT_EQ(2u, personalStore().size());
    // Another wParam is not a reload request.
    ASSERT_EQ(plat::kOk, plat::postMessage(window(), kReloadRequest, 1, 0));
    quitClient();
    EXPECT_EQ(2, count(traceLog(), "Key load started, forced=1\n"));
}

TEST_F(KeyLoadingTest, KeyPulledOutDuringALoadLeavesNothingRegistered) {
    startClient();
    // A load of this key makes about ten key calls: the pull-out comes while the key is opened, read and
    // registered.
    for (int calls : {1, 3, 6, 8}) {
        SCOPED_TRACE(calls);
        vkey::KeyRequest request;
        request.name = "pulled";
        request.certs = vkey::CertSet::Rsa1024;
        makeKey(request, false);
        editImage("pulled", [&](vkey::KeyImage& img) { img.pullAfterCalls = calls; });
        const int before = finished();
        ASSERT_TRUE(vkey::plugKey("pulled"));
        // The plug's load, during which the key goes, and the load of its going.
        ASSERT_TRUE(zelktest::waitFor(
            [&] {
                return finished() >= before + 2 && started() == finished() && vkey::pluggedKeys().empty() &&
                       personalStore().empty();
            },
            kWait))
            << traceLog() << personalStore().size() << " plugged " << vkey::pluggedKeys().size();
        const int last = loadStates().back();
        EXPECT_TRUE(last == 13 || last == 11) << last;
        ASSERT_TRUE(client_->running());
    }
    quitClient();
}

TEST_F(KeyLoadingTest, QuitRequestWithAKeyPluggedLeavesNothingInThePersonalStore) {
    // Quitting once the key is in, and quitting while its registration is still going on.
    for (int registerDelayMs : {0, 1500}) {
        SCOPED_TRACE(registerDelayMs);
        vkey::KeyRequest request;
        request.name = "bye";
        request.certs = vkey::CertSet::Rsa1024;
        makeKey(request, false);
        if (registerDelayMs > 0) {
            editImage("bye", [&](vkey::KeyImage& img) { img.faults["AU_RegisterCert"] = {0, registerDelayMs, -1}; });
        }
        startClient();
        ASSERT_TRUE(vkey::plugKey("bye"));
        ASSERT_TRUE(waitRegistrations(registerDelayMs > 0 ? 1 : 2));
        quitClient();
        EXPECT_TRUE(personalStore().empty());
        ASSERT_TRUE(vkey::unplugKey("bye"));
    }
}

TEST_F(KeyLoadingTest, WithoutDeviceNotificationsKeysLoadOnRequest) {
    // A file where the plugged keys' folder belongs cannot be watched.
    ASSERT_EQ(0, ::rmdir(plat::sysPath("usb").c_str()));
    ASSERT_TRUE(plat::writeFileAtomic(plat::sysPath("usb"), ""));
    startClient();
    EXPECT_NE(std::string::npos, traceLog().find("==> RegisterDeviceNotification Failed!"));
    ASSERT_EQ(plat::kOk, plat::postMessage(window(), kReloadRequest, 2, 0));
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(std::vector<int>{11}, loadStates());
    quitClient();
}

}  // namespace
