// PKCS#11 tokens as keys: SoftHSM2 tokens that zelk-sys makes, read through the two libraries' C interface by
// way of p11-kit's proxy (the default module) or a module the setting names.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/cert.h"
#include "plat/registry.h"
#include "zelk_api.h"
#include "zelk_util.h"

namespace {

using zelktest::runProgram;

// Used both as a module named directly in the setting and for pkcs11-tool checks that bypass the
// libraries.
constexpr const char* kSoftHsm = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kSettings = "SOFTWARE\\Zelk\\keyMiddleware";
// The provider name used to register the certificate; the store listing must show it verbatim.
constexpr const char* kProvider = "ZELK USB Key RSA Full Cryptographic Provider v1.0";

class TokenKeyTest : public ::testing::Test {
protected:
    // Releases every block that acquire() succeeded on, including repeated acquisitions in one
    // test.
    void TearDown() override {
        ZELK_Finalize();
        for (auto* block : blocks_) AU_ReleaseDevice(block);
    }

    zelktest::RunResult zelkSys(const std::vector<std::string>& args) { return runProgram("zelk-sys", args); }

    void makeToken(const std::string& name, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"token", "create", name};
        args.insert(args.end(), options.begin(), options.end());
        auto made = zelkSys(args);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    void setting(const char* value, const std::string& text) {
        plat::RegKey key;
        ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, kSettings, key), plat::kOk);
        ASSERT_EQ(key.setText(value, text), plat::kOk);
    }

    void settingDword(const char* value, uint32_t number) {
        plat::RegKey key;
        ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, kSettings, key), plat::kOk);
        ASSERT_EQ(key.setDword(value, number), plat::kOk);
    }

    // Clears *block first and records only successful acquisitions, so a failed one leaves null
    // and nothing to release.
    int acquire(AU_DEVICE_INFO** block) {
        *block = nullptr;
        int rc = AU_AcquireDevice(block);
        if (rc == AU_OK) blocks_.push_back(*block);
        return rc;
    }

    // len goes in as the 8192-byte capacity and comes back as the bytes written. On failure the
    // result is empty and *rc carries the code.
    std::string label(const char* name, int type, int* rc) {
        std::vector<unsigned char> area(8192);
        int len = static_cast<int>(area.size());
        *rc = ZELK_ReadLabel(name, static_cast<int>(std::strlen(name)), type, area.data(), &len);
        return *rc == ZELK_OK ? std::string(area.begin(), area.begin() + len) : std::string();
    }

    // Returns 0 when the DER does not parse, so the usage checks fail instead of crashing. OpenSSL
    // reports all bits set when the extension is absent.
    static uint32_t keyUsage(const std::string& der) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (!x) return 0;
        uint32_t usage = X509_get_key_usage(x);
        X509_free(x);
        return usage;
    }

    // Logs in to the token with pkcs11-tool through the module directly, printing its output when
    // the login fails.
    bool pkcs11Login(const std::string& pin) {
        auto r = runProgram("/usr/bin/pkcs11-tool", {"--module", kSoftHsm, "--login", "--pin", pin, "--list-objects"});
        if (r.exitCode != 0) std::cerr << r.out << r.err;
        return r.exitCode == 0;
    }

    zelktest::TempSysRoot root_;
    std::vector<AU_DEVICE_INFO*> blocks_;
};

TEST_F(TokenKeyTest, TokenIsReadLikeAVirtualKeyAndGoesWhenPulledOut) {
    makeToken("alice", {"--certs", "sign+enc", "--trust-id", "SF0123456789"});
    AU_DEVICE_INFO* block = nullptr;
    ASSERT_EQ(acquire(&block), AU_OK);
    // Tokens are reported with device type 1 and a 16-character key id.
    EXPECT_EQ(block->devType, 1);
    EXPECT_STREQ(block->keyName, "alice");
    const std::string serial = block->keyId;
    EXPECT_EQ(serial.size(), 16u);

    ASSERT_EQ(ZELK_SetDeviceType(1), ZELK_OK);
    ASSERT_EQ(ZELK_Initialize(), ZELK_OK);
    int rc = 0;
    // Type 7 reads the signing certificate and type 8 the encryption certificate; the key usage
    // bits tell them apart.
    const std::string sign = label("LAB_USERCERT_SIG", 7, &rc);
    ASSERT_EQ(rc, ZELK_OK);
    EXPECT_TRUE(keyUsage(sign) & KU_DIGITAL_SIGNATURE);
    const std::string enc = label("LAB_USERCERT_ENC", 8, &rc);
    ASSERT_EQ(rc, ZELK_OK);
    EXPECT_TRUE(keyUsage(enc) & KU_KEY_ENCIPHERMENT);
    EXPECT_FALSE(keyUsage(enc) & KU_DIGITAL_SIGNATURE);
    // Only the main pair exists on a token.
    label("LAB_USERCERT_SIG", 47, &rc);
    EXPECT_EQ(rc, ZELK_ERR_LABEL_NOT_FOUND);
    label("CA_CERT", 9, &rc);
    EXPECT_EQ(rc, ZELK_ERR_LABEL_NOT_FOUND);

    unsigned char data[1024];
    // The file read at 0xFFEA must hold the key id as a C string.
    ASSERT_EQ(ZELK_ReadUsrDataFile(0xFFEA, 1, 0, sizeof data, data), ZELK_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), serial);

    // Registration names the container after the certificate's CKA_ID.
    plat::CertContextPtr context;
    // The signing certificate is registered with a UTF-16 friendly name and provider name.
    ASSERT_EQ(plat::CertContext::create(sign, context), plat::kOk);
    const std::u16string friendly = u"alice";
    const std::u16string provider(kProvider, kProvider + std::strlen(kProvider));
    ASSERT_EQ(AU_RegisterCert(context.get(), 2, reinterpret_cast<const AU_WCHAR*>(friendly.c_str()),
                              reinterpret_cast<const AU_WCHAR*>(provider.c_str())),
              AU_OK);
    auto listed = zelkSys({"store", "list", "MY"});
    // The listing line is tab-separated: friendly name, provider, and container "01".
    EXPECT_NE(listed.out.find("\talice\t" + std::string(kProvider) + "\t01\n"), std::string::npos) << listed.out;

    // Once unplugged, a label read and a PIN change in the still-initialized session report the
    // device removed, and a new acquisition finds no device.
    ASSERT_EQ(zelkSys({"token", "unplug", "alice"}).exitCode, 0);
    label("LAB_USERCERT_SIG", 7, &rc);
    EXPECT_EQ(rc, ZELK_ERR_DEVICE_REMOVED);
    EXPECT_EQ(ZELK_ChangePin(2, "12345678", 8, "abcdefgh", 8), ZELK_ERR_DEVICE_REMOVED);
    EXPECT_EQ(acquire(&block), AU_ERR_NO_DEVICE);

    // Plugged in again (the module is initialised afresh at each acquisition), it is the same key.
    ASSERT_EQ(zelkSys({"token", "plug", "alice"}).exitCode, 0);
    // The same key id shows it is the same token.
    ASSERT_EQ(acquire(&block), AU_OK);
    EXPECT_EQ(std::string(block->keyId), serial);
}

TEST_F(TokenKeyTest, VirtualKeysComeFirstAndTokensFollowTheSettings) {
    makeToken("bob");
    ASSERT_EQ(zelkSys({"key", "create", "virt", "--key-id", "VIRT01"}).exitCode, 0);
    ASSERT_EQ(zelkSys({"key", "plug", "virt"}).exitCode, 0);
    AU_DEVICE_INFO* block = nullptr;
    // The plugged virtual key is chosen over the token.
    ASSERT_EQ(acquire(&block), AU_OK);
    EXPECT_STREQ(block->keyId, "VIRT01");
    ASSERT_EQ(zelkSys({"key", "unplug", "virt"}).exitCode, 0);

    // Pkcs11DeviceType changes the device type reported for tokens from 1 to 6.
    settingDword("Pkcs11DeviceType", 6);
    ASSERT_EQ(acquire(&block), AU_OK);
    EXPECT_EQ(block->devType, 6);
    // Once tokens are type 6, initializing as type 1 reports the device removed, while type 6
    // opens it.
    ASSERT_EQ(ZELK_SetDeviceType(1), ZELK_OK);
    EXPECT_EQ(ZELK_Initialize(), ZELK_ERR_DEVICE_REMOVED);
    ASSERT_EQ(ZELK_SetDeviceType(6), ZELK_OK);
    EXPECT_EQ(ZELK_Initialize(), ZELK_OK);
    ZELK_Finalize();

    // The module named directly works as the proxy does; an empty name turns tokens off; a module that cannot
    // be loaded is no key.
    setting("Pkcs11Module", kSoftHsm);
    // Naming SoftHSM2 directly finds the token as the default module does.
    EXPECT_EQ(acquire(&block), AU_OK);
    setting("Pkcs11Module", "");
    EXPECT_EQ(acquire(&block), AU_ERR_NO_DEVICE);
    setting("Pkcs11Module", root_.file("no-such-module.so"));
    EXPECT_EQ(acquire(&block), AU_ERR_NO_DEVICE);
    // A file that exists but is no library also gives no key.
    setting("Pkcs11Module", "/etc/hostname");
    EXPECT_EQ(acquire(&block), AU_ERR_NO_DEVICE);
    // With no usable module, initializing as type 6 reports the device removed.
    ASSERT_EQ(ZELK_SetDeviceType(6), ZELK_OK);
    EXPECT_EQ(ZELK_Initialize(), ZELK_ERR_DEVICE_REMOVED);
}

// Tokens with no certificate, or with a certificate but no key, are skipped; acquiring "carol"
// shows a real key is still found after them.
TEST_F(TokenKeyTest, TokensWithoutACertificateAndItsKeyAreNoKeys) {
    makeToken("empty", {"--certs", "none"});
    makeToken("keyless", {"--no-key"});
    AU_DEVICE_INFO* block = nullptr;
    EXPECT_EQ(acquire(&block), AU_ERR_NO_DEVICE);
    makeToken("carol");
    ASSERT_EQ(acquire(&block), AU_OK);
    EXPECT_STREQ(block->keyName, "carol");
}

TEST_F(TokenKeyTest, PinChangeThroughLoginAndSetPin) {
    // The token is created with PIN 11223344.
    makeToken("dave", {"--pin", "11223344"});
    AU_DEVICE_INFO* block = nullptr;
    ASSERT_EQ(acquire(&block), AU_OK);
    ASSERT_EQ(ZELK_SetDeviceType(1), ZELK_OK);
    ASSERT_EQ(ZELK_Initialize(), ZELK_OK);
    // SoftHSM2 does not tell how many tries are left.
    EXPECT_EQ(ZELK_ChangePin(2, "99999999", 8, "abcd1234", 8), ZELK_ERR_PIN_INCORRECT);
    // Shorter than the token's minimum of 4.
    EXPECT_EQ(ZELK_ChangePin(2, "11223344", 8, "ab1", 3), ZELK_ERR_PIN_RULE);
    EXPECT_EQ(ZELK_ChangePin(2, "11223344", 8, "abcd1234", 8), ZELK_OK);
    ZELK_Finalize();
    // Checked outside the libraries: the new PIN logs in and the old one no longer does.
    EXPECT_TRUE(pkcs11Login("abcd1234"));
    EXPECT_FALSE(pkcs11Login("11223344"));
}

}  // namespace
