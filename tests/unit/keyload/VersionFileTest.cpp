// The product-version file: its deciphering, the key setting, and the version text read from it.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "VersionFile.h"
#include "plat/fileutil.h"
#include "plat/registry.h"
#include "plat/system.h"
#include "tessel/LogOptions.h"
#include "tessel/TraceLog.h"

namespace {

// Key material passed explicitly to both encryptVersionFile and decryptVersionFile. The
// key-setting test expects a file written under a registry key to fail when it is decrypted with
// this one.
constexpr const char* kDefaultKey = "w8k2p5r7c4x9e3n6b1q7h5t2";

// Whole blocks enciphered as they are, without any padding: for plaintexts whose last byte the test picks.
std::string rawEncrypt(const std::string& blocks, const std::string& key) {
    // The unique_ptr frees the cipher context on return, so no explicit cleanup is needed.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Triple DES in ECB mode takes no IV, so every 8-byte block is enciphered on its own, and EVP
    // reads the key data as three-key DES material.
    EVP_EncryptInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       nullptr);
    // With padding off, EVP appends no block of its own. The caller's last byte then becomes the
    // padding byte that the decryptor checks, which lets the cases feed it values outside 1..8.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // Callers pass whole 8-byte blocks, so EVP_EncryptUpdate writes every byte into an output of
    // the same size and no Final call is needed.
    std::string out(blocks.size(), '\0');
    int len = 0;
    EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(blocks.data()), static_cast<int>(blocks.size()));
    return out;
}

// Sizes the output area as the file size plus slack, then returns whatever view the buffer holds
// afterwards. The failure cases expect that view to be empty.
std::string decrypted(const std::string& file, int& result, size_t slack = version::kOutputSlack) {
    tessel::ByteBuffer out(file.size() + slack);
    result = version::decryptVersionFile(file, out, kDefaultKey);
    return std::string(out.view());
}

TEST(VersionFileCipher, Decryption) {
    struct Case {
        const char* what;
        std::string file;
        int result;
        std::string plain;
    };
    // Trailing byte 0x01 strips one byte and 0x08 strips a whole block, leaving "". Bytes 0 and 9
    // fall outside 1..8 and give -1. Twelve bytes is not a multiple of 8, and an empty file also
    // gives -1.
    const Case cases[] = {
        {"padded text", *version::encryptVersionFile("<script/>", kDefaultKey), 0, "<script/>"},
        {"a whole block of padding", *version::encryptVersionFile("12345678", kDefaultKey), 0, "12345678"},
        {"padding 1", rawEncrypt(std::string("abcdefg\x01", 8), kDefaultKey), 0, "abcdefg"},
        {"padding 8", rawEncrypt(std::string(8, '\x08'), kDefaultKey), 0, ""},
        {"empty file", "", -1, ""},
        {"not whole blocks", std::string(12, 'x'), -1, ""},
        {"last byte 0", rawEncrypt(std::string("abcdefg\0", 8), kDefaultKey), -1, ""},
        {"last byte 9", rawEncrypt(std::string("abcdefg\x09", 8), kDefaultKey), -1, ""},
    };
    for (const Case& c : cases) {
        // Starting at 99 makes a result the call never set fail the check.
        int result = 99;
        EXPECT_EQ(c.plain, decrypted(c.file, result)) << c.what;
        EXPECT_EQ(c.result, result) << c.what;
    }
    // The output area must hold the input and 128 bytes more.
    int result = 99;
    // A slack of 127 is one byte short of what is required, so the call refuses with -1 and leaves
    // the view empty.
    EXPECT_EQ("", decrypted(*version::encryptVersionFile("<script/>", kDefaultKey), result, 127));
    EXPECT_EQ(-1, result);
    // Another key: at best a padding byte out of range, never the text.
    tessel::ByteBuffer out(200);
    // The result is not checked because a wrong key may still yield a padding byte that happens to
    // be in range. Only the text must differ.
    version::decryptVersionFile(*version::encryptVersionFile("<script/>", kDefaultKey), out,
                                "aaaaaaaabbbbbbbbcccccccc");
    EXPECT_NE("<script/>", std::string(out.view()));
}

// Each test opens a fresh trace log inside its temporary root. TearDown shuts the log down so the
// next SetUp can open it again.
class VersionFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tessel::kTraceOk, tessel::traceLogInit(logPath().c_str(), tessel::kLogStandard, false));
    }
    void TearDown() override { tessel::traceLogShutdown(); }

    std::string logPath() const { return root_.file("trace.log"); }
    std::string log() const { return plat::readWholeFile(logPath()).value_or(""); }
    static std::string versionPath() { return plat::commonAppDataFolder() + "/Zelk/OFile.dat"; }

    zelktest::TempSysRoot root_;
};

TEST_F(VersionFileTest, ZelkSysWritesAFileTheClientReadsBack) {
    // zelk-sys stores "3.2.1" and "0512", and the reader forms "V" + first + "." + second. An
    // empty log shows the success path writes nothing.
    ASSERT_EQ(0, zelktest::runProgram("zelk-sys", {"version", "set", "3.2.1", "0512"}).exitCode);
    std::string product;
    version::readProductVersion(versionPath(), product);
    EXPECT_EQ("V3.2.1.0512", product);
    EXPECT_EQ("", log());
}

TEST_F(VersionFileTest, TheKeySettingReplacesTheBuiltInKey) {
    const std::string siteKey = "q1w2e3r4t5y6u7i8o9p0a1s2";
    plat::RegKey key;
    // A value under LocalMachine at kKeyRegistryPath makes versionFileKey return it instead of the
    // built-in key.
    ASSERT_EQ(plat::kOk, plat::RegKey::create(plat::Hive::LocalMachine, version::kKeyRegistryPath, key));
    ASSERT_EQ(plat::kOk, key.setText(version::kKeyValueName, siteKey));
    EXPECT_EQ(siteKey, version::versionFileKey());
    ASSERT_EQ(0, zelktest::runProgram("zelk-sys", {"version", "set", "4.0", "01"}).exitCode);
    tessel::ByteBuffer out(1024);
    const std::string file = *plat::readWholeFile(versionPath());
    // The built-in key fails to decrypt this file, so zelk-sys enciphered it with the site key.
    // readProductVersion still reads it, so the reader uses the same setting.
    EXPECT_NE(0, version::decryptVersionFile(file, out, kDefaultKey));
    std::string product;
    version::readProductVersion(versionPath(), product);
    EXPECT_EQ("V4.0.01", product);
    // The key is never written to the log.
    EXPECT_EQ(std::string::npos, log().find(siteKey));
}

TEST_F(VersionFileTest, EachFailureLeavesTheVersionAndLogsOneLine) {
    const auto write = [](const std::string& plain) {
        ASSERT_TRUE(plat::writeFileAtomic(versionPath(), *version::encryptVersionFile(plain, kDefaultKey)));
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string line;
    };
    const Case cases[] = {
        {"no file", [] {}, "File " + versionPath() + " not exist\n"},
        {"undecipherable", [] { ASSERT_TRUE(plat::writeFileAtomic(versionPath(), std::string(12, 'x'))); },
         "Parse OFile.xml error,errcode:13\n"},
        {"no script", [&] { write("<other/>"); }, "GetProductVersion: Node script not exist!\n"},
        {"no versiontype", [&] { write("<script><version/></script>"); },
         "GetProductVersion: Node script->versiontype not exist!\n"},
    };
    for (const Case& c : cases) {
        // The file and log are removed first so each case starts without a file and its log holds
        // only that case's line.
        std::remove(versionPath().c_str());
        std::remove(logPath().c_str());
        c.prepare();
        // Starting from "kept" shows that every failure leaves the output string untouched.
        std::string product = "kept";
        version::readProductVersion(versionPath(), product);
        EXPECT_EQ("kept", product) << c.what;
        const std::string text = log();
        const size_t arrow = text.find("==> ");
        ASSERT_NE(std::string::npos, arrow) << c.what;
        // The log must begin with "[ERR]", and everything after "==> " must be exactly the
        // expected single line.
        EXPECT_EQ(0u, text.rfind("[ERR]", 0)) << c.what;
        EXPECT_EQ(c.line, text.substr(arrow + 4)) << c.what;
    }
    // Missing attributes count as empty texts.
    write("<script><versiontype type=\"07\"/></script>");
    std::string product;
    version::readProductVersion(versionPath(), product);
    // The missing version attribute reads as empty, so "V" + "" + "." + "07" gives "V.07".
    EXPECT_EQ("V.07", product);
}

}  // namespace
