// A SoftHSM2 token made with zelk-sys in a machine where the real client runs: registered and published like a
// virtual key, withdrawn when pulled out, registered again when plugged in again; tokens that are no keys change nothing and end nothing.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "PersonalStoreFixture.h"
#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/cert.h"
#include "plat/fileutil.h"
#include "plat/sysroot.h"
#include "plat/window.h"

namespace {

using zelktest::personalStore;

constexpr uint32_t kShowRequest = 1135;
constexpr uint32_t kQuitRequest = 3034;
// The bound, in milliseconds, for every wait in these tests.
constexpr int kWait = 30000;

class TokenClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZELK_MSGBOX_AUTO", "1", 1);
        plat::sysRoot();
    }

    // Returns only once the window is registered, the first key reading is logged, and the window
    // is visible after the show request.
    void startClient() {
        client_ = std::make_unique<zelktest::Background>("ZelkCertManager", std::vector<std::string>{"-silent"});
        ASSERT_TRUE(zelktest::waitFor([] { return window() != 0; }, kWait));
        // The first reading hides the window when it finds no key: the window is shown after it.
        ASSERT_TRUE(zelktest::waitFor([] { return finished() > 0; }, kWait));
        ASSERT_EQ(plat::kOk, plat::postMessage(window(), kShowRequest, 0, 0));
        ASSERT_TRUE(zelktest::waitFor([] { return plat::isWindowVisible(window()); }, kWait));
    }
    // The quit request must end the client with exit code 0 within kWait.
    void quitClient() {
        ASSERT_EQ(plat::kOk, plat::postMessage(window(), kQuitRequest, 0, 0));
        EXPECT_EQ(0, client_->wait(kWait));
    }
    static plat::WindowHandle window() { return plat::findWindow("QWidget", "数字证书客户端"); }

    // Counts each occurrence of the finish marker in the client's log, resuming the search one
    // past each hit. A missing log reads as "" and gives 0.
    static int finished() {
        const std::string log =
            plat::readWholeFile(plat::sysPath("drive_c/ProgramData/Zelk/zelk_certmgr.log")).value_or("");
        int n = 0;
        for (size_t at = log.find("==> Key load finished"); at != std::string::npos;
             at = log.find("==> Key load finished", at + 1)) {
            ++n;
        }
        return n;
    }
    static zelktest::RunResult sys(const std::vector<std::string>& args) {
        return zelktest::runProgram("zelk-sys", args);
    }
    // Prepends "token create" to the arguments; on failure the child's stderr is shown.
    static void makeToken(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"token", "create"};
        all.insert(all.end(), args.begin(), args.end());
        auto made = sys(all);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    zelktest::TempSysRoot root_;
    std::unique_ptr<zelktest::Background> client_;
};

TEST_F(TokenClientTest, TokenIsRegisteredPublishedAndWithdrawn) {
    startClient();
    makeToken({"alice", "--cn", "Alice Token", "--trust-id", "SF2025000111"});
    // Registration happens when the client notices the new token, so the personal store is polled.
    ASSERT_TRUE(zelktest::waitFor([] { return personalStore().size() == 1; }, kWait));
    const auto store = personalStore();
    // The friendly name is the token's CN followed by a suffix; value_or("-") makes a missing name
    // fail visibly.
    EXPECT_EQ("Alice Token(签名证书-2048)", store[0].friendlyName.value_or("-"));
    ASSERT_TRUE(store[0].keyProv);
    EXPECT_EQ(plat::kVendorProviderName, store[0].keyProv->providerName);
    // The token's key is registered under the vendor provider in container "01".
    EXPECT_EQ("01", store[0].keyProv->container);

    // The record is polled until the command succeeds because publishing follows registration; it
    // is then read once for its content.
    ASSERT_TRUE(zelktest::waitFor([] { return sys({"record"}).exitCode == 0; }, kWait));
    const std::string record = sys({"record"}).out;
    // The record must hold a 16-digit lowercase hex mediumId line directly followed by the trust
    // id given at creation.
    EXPECT_TRUE(std::regex_search(record, std::regex("\nmediumId=[0-9a-f]{16}\ntrustId=SF2025000111\n"))) << record;
    EXPECT_EQ("SF2025000111\n",
              sys({"reg", "query", "HKCU\\SOFTWARE\\Zelk\\keyMiddleware\\SysSetup", "USER_CERT_TRUSTID"}).out);

    // Unplugging must take the certificate back out of the personal store.
    ASSERT_EQ(sys({"token", "unplug", "alice"}).exitCode, 0);
    ASSERT_TRUE(zelktest::waitFor([] { return personalStore().empty(); }, kWait));
    quitClient();
}

// A token that exists before the client starts is picked up by the first reading, and comes back
// after an unplug and a plug.
TEST_F(TokenClientTest, TokenPresentAtStartIsAKeyAgainWhenPluggedInAgain) {
    makeToken({"carol"});
    startClient();
    ASSERT_TRUE(zelktest::waitFor([] { return personalStore().size() == 1; }, kWait));
    ASSERT_EQ(sys({"token", "unplug", "carol"}).exitCode, 0);
    ASSERT_TRUE(zelktest::waitFor([] { return personalStore().empty(); }, kWait));
    ASSERT_EQ(sys({"token", "plug", "carol"}).exitCode, 0);
    EXPECT_TRUE(zelktest::waitFor([] { return personalStore().size() == 1; }, kWait));
    quitClient();
}

TEST_F(TokenClientTest, TokensThatAreNoKeysAndABrokenModuleEndNothing) {
    // Points the module setting at a file that does not exist, so the first token is created while
    // the configured module cannot be loaded.
    ASSERT_EQ(sys({"reg", "create", "HKLM\\SOFTWARE\\Zelk\\keyMiddleware"}).exitCode, 0);
    ASSERT_EQ(
        sys({"reg", "set", "HKLM\\SOFTWARE\\Zelk\\keyMiddleware", "Pkcs11Module", root_.file("none.so")}).exitCode, 0);
    startClient();
    // The first reading of the keys, once the page has loaded.
    ASSERT_TRUE(zelktest::waitFor([] { return finished() >= 1; }, kWait));
    // Taking the count before each token makes each wait see a new reading caused by that token.
    int before = finished();
    makeToken({"empty", "--certs", "none"});
    ASSERT_TRUE(zelktest::waitFor([&] { return finished() > before; }, kWait));
    // Deleting the value lets the keyless token be read through the default module.
    ASSERT_EQ(sys({"reg", "delete", "HKLM\\SOFTWARE\\Zelk\\keyMiddleware", "Pkcs11Module"}).exitCode, 0);
    before = finished();
    makeToken({"keyless", "--no-key"});
    ASSERT_TRUE(zelktest::waitFor([&] { return finished() > before; }, kWait));
    // Neither token put anything into the store, and the client is still running.
    EXPECT_TRUE(personalStore().empty());
    EXPECT_TRUE(client_->running());
    // A normal token registers afterwards, so detection still works after the broken module and
    // the tokens without keys.
    makeToken({"bob"});
    ASSERT_TRUE(zelktest::waitFor([] { return personalStore().size() == 1; }, kWait));
    quitClient();
}

}  // namespace
