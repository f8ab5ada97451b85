// Faults at every step of a key load with the real client: the key pulled out after each of the load's key
// calls, each call failing with an error code, and a call slower than the load's time-out. After each the
// client still runs, the load ends with the notice the user is owed, and once the key is gone nothing of it
// is left in the personal store.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "KeyFixture.h"
#include "PersonalStoreFixture.h"
#include "ProcessRunner.h"
#include "keyimage/Codes.h"
#include "keyimage/KeyImage.h"
#include "keyimage/UsbPorts.h"
#include "plat/cert.h"
#include "plat/fileutil.h"
#include "plat/sysroot.h"
#include "plat/window.h"

namespace {

using zelktest::personalStore;

constexpr const char* kWindowClass = "QWidget";
constexpr const char* kWindowTitle = "数字证书客户端";
constexpr uint32_t kShowRequest = 1135;
constexpr uint32_t kReloadRequest = 1226;
constexpr uint32_t kQuitRequest = 3034;
constexpr int kWait = 30000;
constexpr const char* kKey = "faulty";
constexpr const char* kInsertKey = "请插入您的数字证书";
constexpr const char* kNoCertificate = "您的KEY内无证书";
constexpr const char* kRegistrationFailed = "注册证书失败";
constexpr const char* kValid365Days = "您的证书有效期还剩下365天";

class KeyLoadFaultFixture : public zelktest::KeyFixture {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("ZELK_MSGBOX_AUTO", "1", 1);
        plat::sysRoot();
    }

    void makeRsa2048Key() {
        vkey::KeyRequest request;
        request.name = kKey;
        request.certs = vkey::CertSet::Rsa2048;
        request.commonName = "张三";
        request.trustId = "SF20240001";
        request.mediumId = "ZK0815";
        makeKey(request, false);
    }

    // Starts the client and waits for the first reading of the keys, which its page starts.
    void startClient() {
        client_ = std::make_unique<zelktest::Background>("ZelkCertManager", std::vector<std::string>{"-silent"});
        ASSERT_TRUE(zelktest::waitFor([] { return window() != 0; }, kWait));
        ASSERT_EQ(plat::kOk, plat::postMessage(window(), kShowRequest, 0, 0));
        ASSERT_TRUE(zelktest::waitFor([] { return finishedLoads() >= 1; }, kWait)) << traceLog();
        logStart_ = traceLog().size();
    }
    void quitClient() {
        ASSERT_EQ(plat::kOk, plat::postMessage(window(), kQuitRequest, 0, 0));
        EXPECT_EQ(0, client_->wait(kWait));
    }
    static plat::WindowHandle window() { return plat::findWindow(kWindowClass, kWindowTitle); }

    // The trace written since the client's first load ended.
    std::string newTrace() const { return traceLog().substr(std::min(logStart_, traceLog().size())); }
    static std::string traceLog() {
        return plat::readWholeFile(plat::sysPath("drive_c/ProgramData/Zelk/zelk_certmgr.log")).value_or("");
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    static int finishedLoads() { return count(traceLog(), "==> Key load finished"); }
    int finished() const { return count(newTrace(), "==> Key load finished"); }
    int started() const { return count(newTrace(), "==> Key load started"); }
    // Waits until n loads have finished since the start and none runs.
    bool waitLoadsDone(int n) const {
        return zelktest::waitFor([&] { return finished() >= n && started() == finished(); }, kWait);
    }
    // The notices the page got since the start, in order.
    std::vector<std::string> notices() const {
        std::vector<std::string> out;
        const std::string log = newTrace();
        const std::regex line(R"(==> Notice: ([^\n]*)\n)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
            out.push_back((*it)[1]);
        }
        return out;
    }

    static bool waitRegistrations(size_t n) { return zelktest::waitPersonalStore(n, kWait); }
    static zelktest::RunResult sys(const std::vector<std::string>& args) {
        return zelktest::runProgram("zelk-sys", args);
    }
    // The key-state record names this key, with the parts of its signing certificate that could be read, or
    // there is no record.
    static void expectRecordOfThisKeyOrNone(bool mustExist) {
        const zelktest::RunResult record = sys({"record"});
        if (!mustExist && record.exitCode == 1) return;
        ASSERT_EQ(0, record.exitCode) << record.err;
        EXPECT_TRUE(
            std::regex_match(record.out, std::regex("marker=1\ndevType=1\nmediumId=ZK0815\ntrustId=(SF20240001)?\n"
                                                    "certInfo3=[0-9A-F]*\nderBase64=(MII[A-Za-z0-9+/=\\\\rn]+)?\n")))
            << record.out;
    }

    // The clean end of every case: the fault gone, a reload registers the key and publishes it, and pulling
    // it out leaves nothing of it in the personal store.
    void reloadCleanThenPullOut(bool stillPlugged) {
        ASSERT_EQ(0, sys({"key", "fault", kKey, "--clear"}).exitCode);
        if (!stillPlugged)
            ASSERT_TRUE(vkey::plugKey(kKey));
        else
            ASSERT_EQ(plat::kOk, plat::postMessage(window(), kReloadRequest, 2, 0));
        ASSERT_TRUE(waitRegistrations(2)) << newTrace();
        ASSERT_TRUE(waitLoadsDone(finished()));
        const int before = finished();
        expectRecordOfThisKeyOrNone(true);
        ASSERT_TRUE(vkey::unplugKey(kKey));
        ASSERT_TRUE(waitRegistrations(0)) << newTrace();
        ASSERT_TRUE(zelktest::waitFor([&] { return finished() > before && started() == finished(); }, kWait));
        EXPECT_EQ(kInsertKey, notices().back());
        expectRecordOfThisKeyOrNone(true);
        ASSERT_TRUE(client_->running());
    }

    std::unique_ptr<zelktest::Background> client_;
    size_t logStart_ = 0;
};

// One call of the load answers an error code every time it is made.
struct CallFailure {
    const char* call;
    int code;
    // The last notice of the failed load; none when the key could not be opened (the load reports a
    // failed step, which tells the page nothing).
    const char* notice;
    // Certificates the failed load still registered.
    size_t registered;
};

void PrintTo(const CallFailure& c, std::ostream* os) {
    *os << c.call << " " << c.code;
}

class KeyLoadCallFailureTest : public KeyLoadFaultFixture, public ::testing::WithParamInterface<CallFailure> {};

TEST_P(KeyLoadCallFailureTest, LoadEndsWithItsNoticeAndTheNextLoadLeavesNothingBehind) {
    const CallFailure& c = GetParam();
    makeRsa2048Key();
    ASSERT_EQ(0, sys({"key", "fault", kKey, c.call, std::to_string(c.code)}).exitCode);
    startClient();
    ASSERT_TRUE(vkey::plugKey(kKey));
    ASSERT_TRUE(waitLoadsDone(1)) << newTrace();
    ASSERT_TRUE(client_->running());
    if (c.notice) {
        ASSERT_FALSE(notices().empty()) << newTrace();
        EXPECT_EQ(c.notice, notices().back()) << newTrace();
    } else {
        EXPECT_TRUE(notices().empty()) << newTrace();
    }
    EXPECT_EQ(c.registered, personalStore().size());
    expectRecordOfThisKeyOrNone(false);
    reloadCleanThenPullOut(true);
    quitClient();
    EXPECT_TRUE(personalStore().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryCall, KeyLoadCallFailureTest,
                         // Failed reads of a certificate's texts leave them empty; the certificate is still registered.
                         ::testing::Values(CallFailure{"ZELK_SetDeviceType", vkey::kBadParameter, nullptr, 0},
                                           CallFailure{"ZELK_Initialize", vkey::kNoDevice, nullptr, 0},
                                           CallFailure{"ZELK_ReadUsrDataFile", vkey::kFileNotFound, nullptr, 0},
                                           CallFailure{"ZELK_ReadLabel", vkey::kLabelNotFound, kNoCertificate, 0},
                                           CallFailure{"ZELK_GetCertificateInfo", vkey::kBadCert, kValid365Days, 2},
                                           CallFailure{"ZELK_GetInfoByOID", vkey::kNoExtension, kValid365Days, 2},
                                           CallFailure{"AU_GetCertSubject", vkey::kBadCert, kValid365Days, 2},
                                           CallFailure{"AU_RegisterCert", vkey::kStoreFailure, kRegistrationFailed, 0},
                                           CallFailure{"ZELK_Finalize", vkey::kDamaged, nullptr, 0}),
                         [](const ::testing::TestParamInfo<CallFailure>& info) {
                             return std::string(info.param.call);
                         });

class KeyLoadFaultTest : public KeyLoadFaultFixture {};

// The number of key calls one load of the key makes: counted down by a pull-out that never comes.
TEST_F(KeyLoadFaultTest, KeyPulledOutAfterEachCallOfALoadLeavesNothingBehind) {
    constexpr int kUncounted = 100000;
    makeRsa2048Key();
    editImage(kKey, [](vkey::KeyImage& img) { img.pullAfterCalls = kUncounted; });
    startClient();
    ASSERT_TRUE(vkey::plugKey(kKey));
    ASSERT_TRUE(waitRegistrations(2));
    ASSERT_TRUE(waitLoadsDone(1));
    vkey::KeyImage image;
    ASSERT_EQ(vkey::LoadResult::Ok, vkey::loadImage(kKey, image));
    const int calls = kUncounted - image.pullAfterCalls;
    ASSERT_GE(calls, 5);
    RecordProperty("keyCallsPerLoad", calls);
    ASSERT_TRUE(vkey::unplugKey(kKey));
    ASSERT_TRUE(waitRegistrations(0));
    ASSERT_TRUE(waitLoadsDone(2));

    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(n);
        const int before = finished();
        ASSERT_EQ(0, sys({"key", "fault", kKey, "--pull-after", std::to_string(n)}).exitCode);
        ASSERT_TRUE(vkey::plugKey(kKey));
        // The plug's load, during which the key goes, and the load of its going.
        ASSERT_TRUE(zelktest::waitFor(
            [&] {
                return finished() >= before + 2 && started() == finished() && vkey::pluggedKeys().empty() &&
                       personalStore().empty();
            },
            kWait))
            << newTrace() << personalStore().size();
        ASSERT_TRUE(client_->running());
        EXPECT_EQ(kInsertKey, notices().back());
        expectRecordOfThisKeyOrNone(false);
    }
    reloadCleanThenPullOut(false);
    quitClient();
}

// A call slower than the load's time-out: the load runs on to its end, which registers the key.
TEST_F(KeyLoadFaultTest, CallSlowerThanTheLoadTimeOutStillEndsTheLoad) {
    makeRsa2048Key();
    ASSERT_EQ(0, sys({"key", "fault", kKey, "ZELK_ReadLabel", "0", "--delay", "21000", "--times", "1"}).exitCode);
    startClient();
    ASSERT_TRUE(vkey::plugKey(kKey));
    ASSERT_TRUE(zelktest::waitFor([&] { return count(newTrace(), "==> Key load timed out") == 1; }, kWait));
    ASSERT_TRUE(waitLoadsDone(1)) << newTrace();
    ASSERT_TRUE(client_->running());
    EXPECT_EQ(2u, personalStore().size());
    expectRecordOfThisKeyOrNone(true);
    ASSERT_TRUE(vkey::unplugKey(kKey));
    ASSERT_TRUE(waitRegistrations(0));
    ASSERT_TRUE(waitLoadsDone(2));
    EXPECT_EQ(kInsertKey, notices().back());
    quitClient();
}

}  // namespace
