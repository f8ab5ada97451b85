// The answers of a token that SoftHSM2 never gives, turned into the libraries' results: the final try, a locked
// PIN, a token pulled out during the change, a module that fails.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TempSysRoot.h"
#include "keyimage/KeyFactory.h"
#include "plat/registry.h"
#include "zelk_api.h"
#include "zelk_util.h"

namespace {

class TokenAnswer : public ::testing::Test {
protected:
    // Points the module setting at FAKE_PKCS11 and writes a freshly issued certificate to
    // fake-p11.der in the root.
    void SetUp() override {
        plat::RegKey key;
        ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, "SOFTWARE\\Zelk\\keyMiddleware", key), plat::kOk);
        ASSERT_EQ(key.setText("Pkcs11Module", FAKE_PKCS11), plat::kOk);
        vkey::CertRequest request;
        request.notBefore = 0;
        // Validity starts at epoch 0.
        request.notAfter = 4102444800;
        std::ofstream(root_.file("fake-p11.der"), std::ios::binary)
            << vkey::issueCertificate(request, vkey::Issuer::makeThrowaway("fake CA"));
    }
    // Finalizes the library and releases block_, which PinChangeResults acquires.
    void TearDown() override {
        ZELK_Finalize();
        AU_ReleaseDevice(block_);
    }

    // Overwrites fake-p11.txt for each case. The empty script is the case that expects ZELK_OK.
    void script(const std::string& lines) { std::ofstream(root_.file("fake-p11.txt")) << lines; }

    // Initializes and finalizes around each change, so every case starts fresh under its new
    // script. If selecting type 1 or initializing fails, it returns 12345, and the case's
    // expectation reports that number.
    int changePin() {
        if (ZELK_SetDeviceType(1) != ZELK_OK || ZELK_Initialize() != ZELK_OK) return 12345;
        // Old PIN "11111111" and new PIN "22222222", each with length 8.
        const int rc = ZELK_ChangePin(2, "11111111", 8, "22222222", 8);
        ZELK_Finalize();
        return rc;
    }

    zelktest::TempSysRoot root_;
    AU_DEVICE_INFO* block_ = nullptr;
};

TEST_F(TokenAnswer, PinChangeResults) {
    ASSERT_EQ(AU_AcquireDevice(&block_), AU_OK);
    // The block's keyId comes from the fake module.
    EXPECT_STREQ(block_->keyId, "FAKE0001");
    const struct {
        const char* script;
        int expected;
    } cases[] = {
        {"", ZELK_OK},
        {"login=160\nflags=131072\n", 1},                      // CKR_PIN_INCORRECT, CKF_USER_PIN_FINAL_TRY
        {"login=160\nflags=262144\n", ZELK_ERR_PIN_LOCKED},    // CKF_USER_PIN_LOCKED
        {"login=164\n", ZELK_ERR_PIN_LOCKED},                  // CKR_PIN_LOCKED
        {"login=160\nflags=65536\n", ZELK_ERR_PIN_INCORRECT},  // CKF_USER_PIN_COUNT_LOW: no count
        {"login=160\n", ZELK_ERR_PIN_INCORRECT},               // nothing told
        {"setpin=162\n", ZELK_ERR_PIN_RULE},                   // CKR_PIN_LEN_RANGE
        {"setpin=161\n", ZELK_ERR_PIN_RULE},                   // CKR_PIN_INVALID
        {"setpin=50\n", ZELK_ERR_DEVICE_REMOVED},              // CKR_DEVICE_REMOVED during the change
        {"login=224\n", ZELK_ERR_DEVICE_REMOVED},              // CKR_TOKEN_NOT_PRESENT
        {"setpin=5\n", ZELK_ERR_TOKEN},                        // CKR_GENERAL_ERROR
    };
    for (const auto& c : cases) {
        script(c.script);
        EXPECT_EQ(changePin(), c.expected) << c.script;
    }
}

// Each failure must give "no device" and leave block null. The empty script afterwards shows that
// the failure did not stick.
TEST_F(TokenAnswer, AFailingModuleIsNoKey) {
    for (const char* failure : {"initialize=5\n", "slotlist=48\n"}) {  // CKR_GENERAL_ERROR, CKR_DEVICE_ERROR
        script(failure);
        AU_DEVICE_INFO* block = nullptr;
        EXPECT_EQ(AU_AcquireDevice(&block), AU_ERR_NO_DEVICE) << failure;
        EXPECT_EQ(block, nullptr);
    }
    script("");
    ASSERT_EQ(AU_AcquireDevice(&block_), AU_OK);
}

}  // namespace
