// zelk-sys key: what it makes is what the client reads through the two libraries.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "keyimage/CertFacts.h"
#include "pki/authority.h"
#include "zelk_api.h"
#include "zelk_util.h"

namespace {

using zelktest::runProgram;

// Turns the day and second counts from ASN1_TIME_diff into fractional days, e.g. 58 days and 86395
// s give 58 + 86395/86400 ≈ 58.99994.
constexpr double kSecondsPerDay = 86400.0;

// Each test drives zelk-sys as a separate process through zelkSys() and then reads the result in
// this process through the ZELK_ and AU_ calls, so the two sides meet only through the sysroot
// held by root_.
class ZelkSysKeyTest : public ::testing::Test {
protected:
    // A fatal ASSERT inside a loop skips that loop's own ZELK_Finalize, so finalizing here keeps
    // an initialized library from leaking into the next test.
    void TearDown() override { ZELK_Finalize(); }

    // The RunResult carries exitCode, out and err, which the tests compare directly, e.g. out
    // against "two\none\nthree\n".
    zelktest::RunResult zelkSys(std::vector<std::string> args) { return runProgram("zelk-sys", args); }

    // Extra options are appended after the name, so {"--certs", "none"} runs as: key create <name>
    // --certs none.
    void createAndPlug(const std::string& name, std::vector<std::string> options) {
        std::vector<std::string> args = {"key", "create", name};
        args.insert(args.end(), options.begin(), options.end());
        auto created = zelkSys(args);
        // Streaming err makes a failed create show what zelk-sys printed on standard error.
        ASSERT_EQ(created.exitCode, 0) << created.err;
        // A created key is not visible until it is plugged; PlugUnplugAndList shows that an empty
        // list follows create alone.
        ASSERT_EQ(zelkSys({"key", "plug", name}).exitCode, 0);
    }

    // The device type has to be set before ZELK_Initialize, and it must match the key's --type, so
    // keys made with --type 7 or 15 are opened with open(7) or open(15).
    void open(int type = 1) {
        ASSERT_EQ(ZELK_SetDeviceType(type), ZELK_OK);
        ASSERT_EQ(ZELK_Initialize(), ZELK_OK);
    }

    // The label's bytes, or empty when the key has none.
    std::string label(const char* name, int type) {
        // len goes in as the buffer's capacity and comes back as the byte count; any result other
        // than ZELK_OK yields an empty string, so a missing label and a failed read look the same.
        std::string area(8192, '\0');
        int len = 8192;
        int rc = ZELK_ReadLabel(name, static_cast<int>(std::strlen(name)), type,
                                reinterpret_cast<unsigned char*>(area.data()), &len);
        return rc == ZELK_OK ? area.substr(0, static_cast<size_t>(len)) : std::string();
    }

    // The answer is the length the library reports for the public-key item, which the cases
    // compare with their expected values; a failing call is recorded by EXPECT_EQ and len is
    // returned anyway.
    static size_t publicKeyTextLength(const std::string& der) {
        char text[4096];
        int len = sizeof text;
        EXPECT_EQ(ZELK_GetCertificateInfo(reinterpret_cast<const unsigned char*>(der.data()),
                                          static_cast<int>(der.size()), ZELK_CERT_ITEM_PUBLIC_KEY, text, &len),
                  ZELK_OK);
        return static_cast<size_t>(len);
    }

    // As the client builds it: the value of 1.2.86.21.1.3, then that of 1.2.86.21.1.1, up to the first NUL.
    static std::string trustId(const std::string& der) {
        // A value is kept only when the call succeeds and fits the 32-byte buffer; otherwise it
        // adds nothing to the join.
        auto value = [&](const char* oid) {
            unsigned char buf[32];
            int len = sizeof buf;
            int rc = ZELK_GetInfoByOID(reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()),
                                       2, oid, static_cast<int>(std::strlen(oid)), 0, buf, &len);
            return rc == ZELK_OK && len <= 32 ? std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len))
                                              : std::string();
        };
        // The order is fixed: the 1.3 value comes first, so "AB" from 1.3 and "CD" from 1.1 make
        // "ABCD" whatever the split is.
        std::string joined = value("1.2.86.21.1.3") + value("1.2.86.21.1.1");
        // When there is no NUL, find gives npos and substr keeps the whole string.
        return joined.substr(0, joined.find('\0'));
    }

    // Checks only that the certificate's signature verifies under the public key of the issuing CA
    // read from PEM; dates and chain are not examined.
    static bool issuedByDemoAuthority(const std::string& der) {
        auto cert = vkey::parseCertificate(der);
        std::string_view pem = zelkpki::issuingCaCertPem();
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        // X509_verify returns 1 only for a good signature; if either parse fails the answer is
        // false, and X509_free accepts a null ca.
        bool ok = cert && ca && X509_verify(cert.get(), X509_get0_pubkey(ca)) == 1;
        X509_free(ca);
        return ok;
    }

    // gtest builds the fixture anew for every test, so each test gets its own root_ and finds no
    // keys from another test.
    zelktest::TempSysRoot root_;
};

TEST_F(ZelkSysKeyTest, EveryCertificateSetHasTheKindsTheClientTellsApart) {
    struct Case {
        const char* certs;
        size_t mainLength;    // item-8 length of labels 7 and 8; 0: none
        size_t secondLength;  // of labels 47 and 48
    } cases[] = {{"rsa1024", 280, 0}, {"rsa2048", 540, 0}, {"sm2", 130, 0}, {"rsa2048+sm2", 540, 130}, {"none", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.certs);
        // An unplug with no name unplugs every key, so only this case's key is present when the
        // library opens.
        zelkSys({"key", "unplug"});
        // &c - cases is the index 0 to 4, which gives distinct names k0 to k4.
        createAndPlug("k" + std::to_string(&c - cases), {"--certs", c.certs});
        open();
        struct Label {
            const char* name;
            int type;
            size_t length;
        } labels[] = {{"LAB_USERCERT_SIG", 7, c.mainLength},
                      {"LAB_USERCERT_ENC", 8, c.mainLength},
                      {"LAB_USERCERT_SIG", 47, c.secondLength},
                      {"LAB_USERCERT_ENC", 48, c.secondLength}};
        for (const auto& l : labels) {
            std::string der = label(l.name, l.type);
            // An expected length of 0 means the label must be absent, i.e. the read must fail.
            if (l.length == 0) {
                EXPECT_TRUE(der.empty()) << l.name << l.type;
                continue;
            }
            // Without a label there is nothing to measure or verify, so this case stops here.
            ASSERT_FALSE(der.empty()) << l.name << l.type;
            EXPECT_EQ(publicKeyTextLength(der), l.length) << l.name << l.type;
            EXPECT_TRUE(issuedByDemoAuthority(der)) << l.name << l.type;
        }
        // Finalizing lets the next case initialize against its own newly plugged key.
        ZELK_Finalize();
    }
}

TEST_F(ZelkSysKeyTest, TheClientComputesExactlyTheGivenTrustIdentifier) {
    int n = 0;
    // The ids range from one character to 64, the longest that is accepted; 65 is refused in
    // BadInputIsRefusedWithExitCodeTwo.
    for (std::string id :
         std::vector<std::string>{"SF110101199001011234", "Z", "1@5001SF0330501198211110052", std::string(64, '7')}) {
        std::string name = "trust" + std::to_string(n++);
        zelkSys({"key", "unplug"});
        createAndPlug(name, {"--certs", "rsa2048+sm2", "--trust-id", id});
        open();
        for (auto [labelName, type] : {std::pair{"LAB_USERCERT_SIG", 7},
                                       {"LAB_USERCERT_ENC", 8},
                                       {"LAB_USERCERT_SIG", 47},
                                       {"LAB_USERCERT_ENC", 48}}) {
            // All four labels of an "rsa2048+sm2" key must give back the same identifier.
            EXPECT_EQ(trustId(label(labelName, type)), id) << labelName << type;
        }
        ZELK_Finalize();
    }
}

TEST_F(ZelkSysKeyTest, ValidityIsCountedFromNow) {
    constexpr long kReadDelaySeconds = 5;
    struct Case {
        const char* option;
        int days;
        bool fromNotAfter;  // days counted to/from not-after, else to not-before
        int sign;           // +1: ahead of now, -1: behind
    } cases[] = {{"--valid-days", 59, true, 1}, {"--expired-days", 3, true, -1}, {"--future-days", 10, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        zelkSys({"key", "unplug"});
        // The option goes into the key name as well, e.g. "v--valid-days", so each case gets a key
        // of its own.
        createAndPlug(std::string("v") + c.option, {"--certs", "rsa1024", c.option, std::to_string(c.days)});
        open();
        auto cert = vkey::parseCertificate(label("LAB_USERCERT_SIG", 7));
        ASSERT_TRUE(cert);
        // A client reading the key a few seconds later counts the same whole days.
        ASN1_TIME* readAt = ASN1_TIME_adj(nullptr, std::time(nullptr), 0, kReadDelaySeconds);
        ASSERT_NE(readAt, nullptr);
        int day = 0, sec = 0;
        // The difference runs from readAt to the certificate time, so it is positive when that
        // time is later; ASN1_TIME_diff returns 1 on success.
        ASSERT_EQ(ASN1_TIME_diff(&day, &sec, readAt,
                                 c.fromNotAfter ? X509_get0_notAfter(cert.get()) : X509_get0_notBefore(cert.get())),
                  1);
        ASN1_TIME_free(readAt);
        // sign makes the span positive. For --valid-days 59, reading 5 s after creation gives 58
        // days and 86395 s less the elapsed time, about 58.99994 days.
        double span = c.sign * (day * kSecondsPerDay + sec) / kSecondsPerDay;
        // ceil counts a partial day as a whole one, so the seconds between creation and the read
        // do not lose a day: 58.99994 becomes 59.
        EXPECT_EQ(static_cast<int>(std::ceil(span)), c.days) << span;
        ZELK_Finalize();
    }
}

TEST_F(ZelkSysKeyTest, KeyFieldsPinAndMediumIdentifier) {
    createAndPlug("fields", {"--type", "7", "--key-id", "KID-42", "--medium-id", "ZK9999", "--pin", "Abc12345",
                             "--retries", "4", "--certs", "none"});
    AU_DEVICE_INFO* block = nullptr;
    ASSERT_EQ(AU_AcquireDevice(&block), AU_OK);
    // devType and keyId come from --type and --key-id, and keyName is the name given to create.
    EXPECT_EQ(block->devType, 7);
    EXPECT_STREQ(block->keyId, "KID-42");
    EXPECT_STREQ(block->keyName, "fields");
    AU_ReleaseDevice(block);
    open(7);
    unsigned char data[1024];
    // The --medium-id value is read back from file 0xFFEA as a NUL-terminated string.
    ASSERT_EQ(ZELK_ReadUsrDataFile(0xFFEA, 1, 0, sizeof data, data), ZELK_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(data), "ZK9999");
    // With --retries 4, one wrong old PIN leaves 3 tries, and that count is what comes back.
    EXPECT_EQ(ZELK_ChangePin(2, "nope", 4, "Abc123456", 9), 3);
    auto pin = zelkSys({"key", "pin", "fields"});
    EXPECT_EQ(pin.exitCode, 0);
    // key pin prints the PIN, a tab and the tries left; the PIN is still Abc12345 because the
    // change was refused.
    EXPECT_EQ(pin.out, "Abc12345\t3\n");
    ZELK_Finalize();

    zelkSys({"key", "unplug"});
    createAndPlug("nosn", {"--no-sn", "--certs", "none"});
    open();
    ASSERT_EQ(ZELK_ReadUsrDataFile(0xFFEA, 1, 0, sizeof data, data), ZELK_OK);
    // --no-sn stores "NO_SN" where the medium identifier would go.
    EXPECT_STREQ(reinterpret_cast<char*>(data), "NO_SN");
    ZELK_Finalize();

    zelkSys({"key", "unplug"});
    createAndPlug("type15", {"--type", "15", "--certs", "none"});
    open(15);
    // A type-15 key has no file 0xFFEA at all.
    EXPECT_EQ(ZELK_ReadUsrDataFile(0xFFEA, 1, 0, sizeof data, data), ZELK_ERR_FILE_NOT_FOUND);
}

TEST_F(ZelkSysKeyTest, PlugUnplugAndList) {
    for (const char* name : {"one", "two", "three"})
        ASSERT_EQ(zelkSys({"key", "create", name, "--certs", "none"}).exitCode, 0);
    EXPECT_EQ(zelkSys({"key", "list"}).out, "");
    for (const char* name : {"two", "one", "three"}) ASSERT_EQ(zelkSys({"key", "plug", name}).exitCode, 0);
    // The list follows the order of plugging, not of creation.
    EXPECT_EQ(zelkSys({"key", "list"}).out, "two\none\nthree\n");
    // Plugging again adds no second entry: "two" appears once in the list at the next check.
    EXPECT_EQ(zelkSys({"key", "plug", "two"}).exitCode, 0) << "plugging twice is harmless";
    EXPECT_EQ(zelkSys({"key", "unplug", "one"}).exitCode, 0);
    // Unplugging a key that is not plugged, or naming an unknown key, exits 1, unlike the 2 given
    // for bad input.
    EXPECT_EQ(zelkSys({"key", "unplug", "one"}).exitCode, 1);
    EXPECT_EQ(zelkSys({"key", "list"}).out, "two\nthree\n");
    EXPECT_EQ(zelkSys({"key", "plug", "missing"}).exitCode, 1);
    EXPECT_EQ(zelkSys({"key", "pin", "missing"}).exitCode, 1);
    // With no name, every plugged key is unplugged.
    EXPECT_EQ(zelkSys({"key", "unplug"}).exitCode, 0);
    EXPECT_EQ(zelkSys({"key", "list"}).out, "");
}

TEST_F(ZelkSysKeyTest, BadInputIsRefusedWithExitCodeTwo) {
    // Among the refusals: a name containing a path, an unknown certificate set, zero retries, a
    // non-numeric type, negative days, two validity options together, --no-sn with --medium-id, a
    // 65-character trust id, --pin without a value, an unknown option, and unknown or incomplete
    // subcommands.
    const std::vector<std::vector<std::string>> bad = {
        {"key"},
        {"key", "create"},
        {"key", "create", "../escape"},
        {"key", "create", "k", "--certs", "rsa4096"},
        {"key", "create", "k", "--retries", "0"},
        {"key", "create", "k", "--type", "x"},
        {"key", "create", "k", "--valid-days", "-1"},
        {"key", "create", "k", "--valid-days", "5", "--expired-days", "5"},
        {"key", "create", "k", "--no-sn", "--medium-id", "ZK1"},
        {"key", "create", "k", "--trust-id", std::string(65, 'x')},
        {"key", "create", "k", "--pin"},
        {"key", "create", "k", "--colour", "red"},
        {"key", "frobnicate"},
        {"key", "fault", "k"},
    };
    for (const auto& args : bad) {
        auto r = zelkSys(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(r.exitCode, 2) << joined;
        EXPECT_FALSE(r.err.empty()) << joined;
    }
    // Refused input must leave nothing behind: no plugged key and no key file for "k".
    EXPECT_EQ(zelkSys({"key", "list"}).out, "");
    EXPECT_FALSE(std::ifstream(root_.file("keys/k/key.json")).good()) << "nothing half made";
}

TEST_F(ZelkSysKeyTest, FaultsSetFromTheCommandLineReachTheLibraries) {
    createAndPlug("f", {"--certs", "none"});
    // --times 1 makes the fault answer once: the first AU_AcquireDevice gives -14 and the next one
    // succeeds.
    ASSERT_EQ(zelkSys({"key", "fault", "f", "AU_AcquireDevice", "-14", "--times", "1"}).exitCode, 0);
    AU_DEVICE_INFO* block = nullptr;
    EXPECT_EQ(AU_AcquireDevice(&block), -14);
    ASSERT_EQ(AU_AcquireDevice(&block), AU_OK);
    AU_ReleaseDevice(block);

    // --pull-after 1 unplugs the key once one library call has been made, and the key list shows
    // that it is gone.
    ASSERT_EQ(zelkSys({"key", "fault", "f", "--pull-after", "1"}).exitCode, 0);
    open();
    EXPECT_EQ(zelkSys({"key", "list"}).out, "") << "pulled out after one call";

    ASSERT_EQ(zelkSys({"key", "plug", "f"}).exitCode, 0);
    // Without --times the fault stays until --clear, so each ZELK_Initialize gives -9 until then.
    ASSERT_EQ(zelkSys({"key", "fault", "f", "ZELK_Initialize", "-9"}).exitCode, 0);
    ASSERT_EQ(ZELK_SetDeviceType(1), ZELK_OK);
    EXPECT_EQ(ZELK_Initialize(), -9);
    EXPECT_EQ(ZELK_Initialize(), -9) << "without --times, every call";
    ASSERT_EQ(zelkSys({"key", "fault", "f", "--clear"}).exitCode, 0);
    EXPECT_EQ(ZELK_Initialize(), ZELK_OK);
}

}  // namespace
