// The key device library through its C interface, on virtual keys.
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "KeyFixture.h"
#include "keyimage/CertFacts.h"
#include "keyimage/UsbPorts.h"
#include "plat/fileutil.h"
#include "zelk_api.h"

namespace vendortest {

using zelktest::KeyFixture;
using zelktest::testIssuer;

namespace {

// Keys made without a device type open under this type.
constexpr int kType = 1;

class ZelkApiTest : public KeyFixture {
protected:
    // Closes only the calling thread's key; when none is open the answer is ignored.
    void TearDown() override { ZELK_Finalize(); }

    // The device type must be set before Initialize, because Initialize looks only for a plugged
    // key of that type.
    void open(int type = kType) {
        ASSERT_EQ(ZELK_SetDeviceType(type), ZELK_OK);
        ASSERT_EQ(ZELK_Initialize(), ZELK_OK);
    }

    // Reads a label into an area of `area` bytes; returns the result and fills `out` with what was written.
    int readLabel(const char* name, int type, std::string& out, int area = 8192) {
        // One byte more than the area, filled with 0xAA, so anything written past the area would
        // show. out gets bytes only on success with a length that fits; for example, with an
        // 8193-byte label and an 8192-byte area the call succeeds, len is 8193 and out stays
        // empty.
        std::vector<unsigned char> buf(static_cast<size_t>(area) + 1, 0xAA);
        int len = area;
        int rc = ZELK_ReadLabel(name, static_cast<int>(std::strlen(name)), type, buf.data(), &len);
        out.assign(reinterpret_cast<char*>(buf.data()), rc == 0 && len <= area ? static_cast<size_t>(len) : 0);
        lastReported_ = len;
        return rc;
    }

    std::string certInfo(const std::string& der, int item) {
        char buf[4096];
        int len = sizeof buf;
        EXPECT_EQ(ZELK_GetCertificateInfo(reinterpret_cast<const unsigned char*>(der.data()),
                                          static_cast<int>(der.size()), item, buf, &len),
                  ZELK_OK);
        return std::string(buf, static_cast<size_t>(len));
    }

    int infoByOid(const std::string& der, const char* oid, std::string& value) {
        unsigned char buf[32];
        // Each extension value must fit in 32 bytes; the trust identifier test relies on this
        // bound.
        int len = sizeof buf;
        int rc = ZELK_GetInfoByOID(reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()),
                                   ZELK_OID_VALUE_CONTENT, oid, static_cast<int>(std::strlen(oid)), 0, buf, &len);
        value.assign(reinterpret_cast<char*>(buf), rc == 0 ? static_cast<size_t>(len) : 0);
        return rc;
    }

    int changePin(const std::string& oldPin, const std::string& newPin) {
        return ZELK_ChangePin(ZELK_PIN_USER, oldPin.data(), static_cast<int>(oldPin.size()), newPin.data(),
                              static_cast<int>(newPin.size()));
    }

    int lastReported_ = 0;
};

// Without Initialize, key calls answer ZELK_ERR_NOT_OPEN. Initialize answers
// ZELK_ERR_DEVICE_REMOVED while no key of the set type is plugged, and a second Finalize finds
// nothing open.
TEST_F(ZelkApiTest, KeyCallsNeedAnOpenKeyOfTheSetType) {
    std::string out;
    EXPECT_EQ(readLabel("LAB_USERCERT_SIG", 7, out), ZELK_ERR_NOT_OPEN);
    ASSERT_EQ(ZELK_SetDeviceType(kType), ZELK_OK);
    EXPECT_EQ(ZELK_Initialize(), ZELK_ERR_DEVICE_REMOVED) << "no key plugged";

    vkey::KeyRequest request;
    request.name = "typed";
    request.deviceType = 15;
    makeKey(request);
    EXPECT_EQ(ZELK_Initialize(), ZELK_ERR_DEVICE_REMOVED) << "only a key of another type";
    ASSERT_EQ(ZELK_SetDeviceType(15), ZELK_OK);
    EXPECT_EQ(ZELK_Initialize(), ZELK_OK);
    EXPECT_EQ(ZELK_Finalize(), ZELK_OK);
    EXPECT_EQ(ZELK_Finalize(), ZELK_ERR_NOT_OPEN);
}

TEST_F(ZelkApiTest, PlugReadAndPullOutCycle) {
    vkey::KeyRequest request;
    request.name = "cycle";
    request.mediumId = "ZK0001";
    makeKey(request);
    open();

    unsigned char data[1024];
    // The identifier file is 1024 bytes, so offset 1000 with 25 bytes runs past its end.
    ASSERT_EQ(ZELK_ReadUsrDataFile(0xFFEA, ZELK_USRDATA_READ, 0, sizeof data, data), ZELK_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(data), "ZK0001");
    EXPECT_EQ(ZELK_ReadUsrDataFile(0xFFEA, ZELK_USRDATA_READ, 1000, 25, data), ZELK_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ZELK_ReadUsrDataFile(0x1234, ZELK_USRDATA_READ, 0, 16, data), ZELK_ERR_FILE_NOT_FOUND);

    std::string der;
    ASSERT_EQ(readLabel("LAB_USERCERT_SIG", 7, der), ZELK_OK);
    EXPECT_EQ(der, *vkey::readLabel("cycle", "LAB_USERCERT_SIG", 7));
    // The key made from the default request has no type-47 label.
    EXPECT_EQ(readLabel("LAB_USERCERT_SIG", 47, der), ZELK_ERR_LABEL_NOT_FOUND);

    ASSERT_TRUE(vkey::unplugKey("cycle"));
    // Once the key is pulled, the open handle stays dead even after a replug; Finalize still
    // succeeds and a fresh open works.
    EXPECT_EQ(readLabel("LAB_USERCERT_SIG", 7, der), ZELK_ERR_DEVICE_REMOVED);
    // Plugged in again, it is a new insertion: what was opened before stays gone.
    ASSERT_TRUE(vkey::plugKey("cycle"));
    EXPECT_EQ(readLabel("LAB_USERCERT_SIG", 7, der), ZELK_ERR_DEVICE_REMOVED);
    EXPECT_EQ(ZELK_Finalize(), ZELK_OK);
    open();
    EXPECT_EQ(readLabel("LAB_USERCERT_SIG", 7, der), ZELK_OK);
}

TEST_F(ZelkApiTest, PublicKeyTextLengthTellsTheAlgorithm) {
    struct Case {
        vkey::CertSet certs;
        size_t length;
    } cases[] = {{vkey::CertSet::Rsa1024, 280}, {vkey::CertSet::Rsa2048, 540}, {vkey::CertSet::Sm2, 130}};
    int n = 0;
    for (const auto& c : cases) {
        std::string name = "alg" + std::to_string(n++);
        makeKey(name, c.certs);
        for (const char* label : {"LAB_USERCERT_SIG", "LAB_USERCERT_ENC"}) {
            std::string der = *vkey::readLabel(name, label, std::string(label) == "LAB_USERCERT_SIG" ? 7 : 8);
            EXPECT_EQ(certInfo(der, ZELK_CERT_ITEM_PUBLIC_KEY).size(), c.length) << name << " " << label;
        }
    }
}

TEST_F(ZelkApiTest, SerialItemIsTheSerialNumberInHex) {
    makeKey("serial");
    std::string der = *vkey::readLabel("serial", "LAB_USERCERT_SIG", 7);
    auto cert = vkey::parseCertificate(der);
    ASSERT_TRUE(cert);
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr);
    // OpenSSL's hex text is the reference, and the item must match it character for character.
    char* hex = BN_bn2hex(bn);
    EXPECT_EQ(certInfo(der, ZELK_CERT_ITEM_SERIAL), hex);
    OPENSSL_free(hex);
    BN_free(bn);

    char buf[64];
    int len = sizeof buf;
    EXPECT_EQ(ZELK_GetCertificateInfo(reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()),
                                      99, buf, &len),
              ZELK_ERR_BAD_ITEM);
}

TEST_F(ZelkApiTest, TrustIdentifierIsSecondExtensionThenFirst) {
    struct Case {
        std::string trustId;
        bool hasFirst;
    } cases[] = {{"SF110101199001011234", true},
                 {"X", false},
                 {std::string(64, 'T'), true},
                 {"1@5001SF0" + std::string(23, '9'), true}};
    for (const auto& c : cases) {
        vkey::CertRequest request;
        request.trustId = c.trustId;
        request.notBefore = std::time(nullptr) - 100;
        request.notAfter = std::time(nullptr) + 100;
        std::string der = vkey::issueCertificate(request, testIssuer());
        ASSERT_FALSE(der.empty()) << c.trustId;
        std::string first, second;
        ASSERT_EQ(infoByOid(der, "1.2.86.21.1.3", second), ZELK_OK);
        EXPECT_LE(second.size(), 32u);
        if (c.hasFirst) {
            ASSERT_EQ(infoByOid(der, "1.2.86.21.1.1", first), ZELK_OK);
            EXPECT_LE(first.size(), 32u);
        } else {
            EXPECT_EQ(infoByOid(der, "1.2.86.21.1.1", first), ZELK_ERR_NO_EXTENSION);
        }
        EXPECT_EQ(second + first, c.trustId);
    }
    vkey::CertRequest tooLong;
    tooLong.trustId = std::string(65, 'T');
    // Sixty-five characters cannot fit into two 32-byte values, so no certificate is issued.
    EXPECT_TRUE(vkey::issueCertificate(tooLong, testIssuer()).empty());
}

TEST_F(ZelkApiTest, AnAreaTooSmallGetsTheLengthAndNoBytes) {
    makeKey("lengths", vkey::CertSet::None);
    // An area too small for the label is not an error: the call answers ZELK_OK, reports the full
    // length and copies nothing.
    for (size_t size : {size_t{8192}, size_t{8193}}) {
        ASSERT_TRUE(vkey::writeLabel("lengths", "LAB_USERCERT_SIG", 7, std::string(size, 'x')));
        open();
        std::string out;
        ASSERT_EQ(readLabel("LAB_USERCERT_SIG", 7, out, 8192), ZELK_OK);
        EXPECT_EQ(lastReported_, static_cast<int>(size));
        if (size == 8192) {
            EXPECT_EQ(out, std::string(size, 'x'));
        } else {
            EXPECT_EQ(out, "");
        }
        ZELK_Finalize();
    }
    // The area's byte past the reported length, and an area of 0 bytes, stay untouched.
    open();
    unsigned char area[16];
    std::memset(area, 0xAA, sizeof area);
    int len = 0;
    // The label still holds the 8193 bytes written last. With a length of 0, only the length is
    // reported.
    ASSERT_EQ(ZELK_ReadLabel("LAB_USERCERT_SIG", 16, 7, area, &len), ZELK_OK);
    EXPECT_EQ(len, 8193);
    for (unsigned char c : area) EXPECT_EQ(c, 0xAA);

    vkey::CertRequest request;
    request.notBefore = 0;
    request.notAfter = 1;
    std::string der = vkey::issueCertificate(request, testIssuer());
    char text[8];
    std::memset(text, 0xAA, sizeof text);
    len = sizeof text;
    ASSERT_EQ(ZELK_GetCertificateInfo(reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()),
                                      ZELK_CERT_ITEM_PUBLIC_KEY, text, &len),
              ZELK_OK);
    // 540 is the text length seen for RSA 2048 keys above; the 8-byte area gets none of it.
    EXPECT_EQ(len, 540);
    for (char c : text) EXPECT_EQ(static_cast<unsigned char>(c), 0xAA);
}

TEST_F(ZelkApiTest, ChangePinCountsWrongPinsAndLocks) {
    vkey::KeyRequest request;
    request.name = "pin";
    request.pin = "abcd1234";
    request.retries = 3;
    makeKey(request);
    open();

    // The new PIN's rule is checked before the old PIN, and costs no try.
    for (const char* bad : {"abc12", "abcdefghijklmnopq", "abcd 1234", "密码密码密码", "abcd-1234"}) {
        EXPECT_EQ(changePin("abcd1234", bad), ZELK_ERR_PIN_RULE) << bad;
    }
    EXPECT_EQ(image("pin").triesLeft, 3);

    // A wrong old PIN answers the number of tries left.
    EXPECT_EQ(changePin("wrong", "Newpin99"), 2);
    EXPECT_EQ(changePin("wrong", "Newpin99"), 1);
    EXPECT_EQ(changePin("abcd1234", "Newpin99"), ZELK_OK);
    EXPECT_EQ(image("pin").pin, "Newpin99");
    EXPECT_EQ(image("pin").triesLeft, 3) << "a correct PIN restores the tries";

    EXPECT_EQ(changePin("x", "abcdef"), 2);
    EXPECT_EQ(changePin("x", "abcdef"), 1);
    // The last try answers locked rather than 0, and from then on even the right PIN is refused
    // and the stored PIN stays as it was.
    EXPECT_EQ(changePin("x", "abcdef"), ZELK_ERR_PIN_LOCKED);
    EXPECT_EQ(changePin("Newpin99", "abcdef"), ZELK_ERR_PIN_LOCKED) << "locked even for the right PIN";
    EXPECT_EQ(image("pin").pin, "Newpin99");
    EXPECT_EQ(ZELK_ChangePin(1, "a", 1, "abcdef", 6), ZELK_ERR_PARAMETER);
}

TEST_F(ZelkApiTest, ChangePinAfterThePullAnswersRemoved) {
    makeKey("pulled");
    open();
    ASSERT_TRUE(vkey::unplugKey("pulled"));
    EXPECT_EQ(changePin("12345678", "abcdef12"), ZELK_ERR_DEVICE_REMOVED);
    // A pulled key keeps its PIN, because the change never reached it.
    EXPECT_EQ(image("pulled").pin, "12345678");
}

TEST_F(ZelkApiTest, InjectedFaultAnswersItsCodeForItsTimes) {
    makeKey("faulty");
    // A fault is given as code, delay in milliseconds and number of calls. Here the next two reads
    // answer -77, and a spent fault is removed from the image.
    editImage("faulty", [](vkey::KeyImage& img) { img.faults["ZELK_ReadLabel"] = {-77, 0, 2}; });
    open();
    std::string out;
    EXPECT_EQ(readLabel("LAB_USERCERT_SIG", 7, out), -77);
    EXPECT_EQ(readLabel("LAB_USERCERT_SIG", 7, out), -77);
    EXPECT_EQ(readLabel("LAB_USERCERT_SIG", 7, out), ZELK_OK);
    EXPECT_TRUE(image("faulty").faults.empty());

    // A count of -1 makes the fault answer on every call.
    editImage("faulty", [](vkey::KeyImage& img) { img.faults["ZELK_Finalize"] = {-5, 0, -1}; });
    EXPECT_EQ(ZELK_Finalize(), -5);
    EXPECT_EQ(ZELK_Finalize(), -5) << "every call, and the key was closed by the first";
    std::string der = *vkey::readLabel("faulty", "LAB_USERCERT_SIG", 7);
    editImage("faulty", [](vkey::KeyImage& img) { img.faults["ZELK_GetInfoByOID"] = {-9, 0, -1}; });
    EXPECT_EQ(infoByOid(der, "1.2.86.21.1.3", out), -9) << "calls without an open key use the plugged key's faults";
}

TEST_F(ZelkApiTest, InjectedDelayHoldsTheCallBack) {
    makeKey("slow");
    // A code of 0 only delays: the call waits 300 ms and then answers ZELK_OK.
    editImage("slow", [](vkey::KeyImage& img) { img.faults["ZELK_Initialize"] = {0, 300, 1}; });
    ASSERT_EQ(ZELK_SetDeviceType(kType), ZELK_OK);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZELK_Initialize(), ZELK_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(ZelkApiTest, KeyIsPulledOutAfterTheGivenNumberOfCalls) {
    makeKey("pull");
    // The key is unplugged right after the second counted call, which itself still succeeds; later
    // calls answer removed, and Finalize still closes cleanly.
    editImage("pull", [](vkey::KeyImage& img) { img.pullAfterCalls = 2; });
    open();  // call 1
    unsigned char data[1024];
    EXPECT_EQ(ZELK_ReadUsrDataFile(0xFFEA, ZELK_USRDATA_READ, 0, sizeof data, data), ZELK_OK);  // call 2
    EXPECT_TRUE(vkey::pluggedKeys().empty());
    std::string out;
    EXPECT_EQ(readLabel("LAB_USERCERT_SIG", 7, out), ZELK_ERR_DEVICE_REMOVED);
    EXPECT_EQ(ZELK_Finalize(), ZELK_OK);
}

TEST_F(ZelkApiTest, DamagedStorageGivesCodesNotCrashes) {
    makeKey("damaged");
    std::string json = *plat::readWholeFile(root_.file("keys/damaged/key.json"));
    // Cut-off JSON, an array, an empty file, a field of the wrong type and nesting that is too
    // deep must each give ZELK_ERR_DAMAGED instead of a crash.
    for (const std::string& bad : {json.substr(0, json.size() / 2), std::string("[1,2]"), std::string(""),
                                   std::string("{\"name\":\"damaged\",\"deviceType\":\"one\"}"),
                                   std::string(2000, '[')}) {  // deeper than the JSON reader goes
        ASSERT_TRUE(plat::writeFileAtomic(root_.file("keys/damaged/key.json"), bad));
        ASSERT_EQ(ZELK_SetDeviceType(kType), ZELK_OK);
        EXPECT_EQ(ZELK_Initialize(), ZELK_ERR_DAMAGED) << bad;
    }
    ASSERT_TRUE(plat::writeFileAtomic(root_.file("keys/damaged/key.json"), json));
    ASSERT_TRUE(vkey::writeLabel("damaged", "LAB_USERCERT_SIG", 7, "not a certificate"));
    open();
    std::string der;
    // Reading the label works; only the certificate parsers below reject its bytes.
    ASSERT_EQ(readLabel("LAB_USERCERT_SIG", 7, der), ZELK_OK);
    char text[64];
    int len = sizeof text;
    EXPECT_EQ(ZELK_GetCertificateInfo(reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()),
                                      ZELK_CERT_ITEM_SERIAL, text, &len),
              ZELK_ERR_BAD_CERT);
    std::string value;
    EXPECT_EQ(infoByOid(der, "1.2.86.21.1.3", value), ZELK_ERR_BAD_CERT);
    // A real certificate with bytes after it is not one certificate either.
    std::string good = *vkey::readLabel("damaged", "LAB_USERCERT_ENC", 8) + "x";
    EXPECT_EQ(infoByOid(good, "1.2.86.21.1.3", value), ZELK_ERR_BAD_CERT);
    // A damaged medium identifier file is read as it is; a short one is out of range.
    ASSERT_TRUE(vkey::writeUserData("damaged", 0xFFEA, "ZK"));
    unsigned char data[1024];
    EXPECT_EQ(ZELK_ReadUsrDataFile(0xFFEA, ZELK_USRDATA_READ, 0, sizeof data, data), ZELK_ERR_OUT_OF_RANGE);
}

TEST_F(ZelkApiTest, LabelNamesCannotLeaveTheKey) {
    makeKey("paths");
    // The file is placed in the folder that holds the key folders, where a label name containing
    // ".." could reach it if names became paths.
    ASSERT_TRUE(plat::writeFileAtomic(root_.file("keys/secret.7.der"), "outside"));
    open();
    std::string out;
    for (const char* name :
         {"../../secret", "../secret", "LAB/USERCERT", "", "LAB_USERCERT_SIG_TOO_LONG_FOR_A_LABEL"}) {
        // Names with a traversal, a slash or too many characters are simply not found, while the
        // empty name is a parameter error.
        EXPECT_EQ(readLabel(name, 7, out), std::strlen(name) ? ZELK_ERR_LABEL_NOT_FOUND : ZELK_ERR_PARAMETER) << name;
    }
    int len = 16;
    // A null name or a null length pointer is refused before anything is read.
    EXPECT_EQ(ZELK_ReadLabel(nullptr, 3, 7, nullptr, &len), ZELK_ERR_PARAMETER);
    EXPECT_EQ(ZELK_ReadLabel("LAB", 3, 7, nullptr, nullptr), ZELK_ERR_PARAMETER);
}

TEST_F(ZelkApiTest, EachThreadHasItsOwnOpenKey) {
    makeKey("shared");
    open();
    // Atomics, because the values are written on another thread and read here after the join.
    std::atomic<int> otherOpen{1}, otherClose{1};
    std::thread other([&] {
        ZELK_SetDeviceType(kType);
        otherOpen = ZELK_Initialize();
        otherClose = ZELK_Finalize();
    });
    other.join();
    EXPECT_EQ(otherOpen, ZELK_OK);
    EXPECT_EQ(otherClose, ZELK_OK);
    std::string out;
    // The open key is kept per thread, so the other thread's Finalize left this thread's key open.
    EXPECT_EQ(readLabel("LAB_USERCERT_SIG", 7, out), ZELK_OK) << "the other thread closed only its own";
}

TEST_F(ZelkApiTest, ConcurrentWrongPinsEachCostOneTry) {
    vkey::KeyRequest request;
    request.name = "race";
    request.retries = 50;
    makeKey(request);
    constexpr int kThreads = 4, kEach = 5;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ZELK_SetDeviceType(kType);
            ZELK_Initialize();
            for (int i = 0; i < kEach; ++i) changePin("wrong", "abcdef12");
            ZELK_Finalize();
        });
    }
    for (auto& t : threads) t.join();
    // Twenty wrong PINs must take exactly twenty tries, none lost to overlapping calls, and 50
    // tries keep the key from locking partway through.
    EXPECT_EQ(image("race").triesLeft, 50 - kThreads * kEach);
}

}  // namespace
}  // namespace vendortest
