// Key images and plugging, as zelk-sys and both libraries share them.
#include <openssl/x509.h>

#include "KeyFixture.h"
#include "keyimage/CertFacts.h"
#include "keyimage/UsbPorts.h"
#include "plat/fileutil.h"

namespace vendortest {

using zelktest::KeyFixture;
using zelktest::testIssuer;

namespace {

class KeyImageTest : public KeyFixture {};

// The listing follows plug order, not name order. Unplugging an unplugged key and plugging an
// unknown name both answer false.
TEST_F(KeyImageTest, PluggedKeysComeInPlugOrder) {
    for (const char* name : {"b", "a", "c"}) makeKey(name, vkey::CertSet::None);
    std::vector<std::string> names;
    for (const auto& k : vkey::pluggedKeys()) names.push_back(k.name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
    ASSERT_TRUE(vkey::unplugKey("b"));
    EXPECT_FALSE(vkey::unplugKey("b"));
    EXPECT_FALSE(vkey::plugKey("nosuch"));
    EXPECT_EQ(vkey::pluggedKeys().front().name, "a");
}

TEST_F(KeyImageTest, ImageNamesAreFileNames) {
    // Rejected names include the empty name, a leading dot, a slash, "..", a space and non-ASCII
    // letters; letters, digits, dash, underscore and dots pass.
    for (const char* bad : {"", ".hidden", "a/b", "..", "a b", "名字"})
        EXPECT_FALSE(vkey::isValidImageName(bad)) << bad;
    for (const char* good : {"k1", "demo-key_2.x"}) EXPECT_TRUE(vkey::isValidImageName(good)) << good;
    vkey::KeyRequest request;
    request.name = "../escape";
    std::string error;
    // The request is refused before anything is written, so no file lands outside the keys folder.
    EXPECT_FALSE(vkey::createKey(request, testIssuer(), error));
    EXPECT_FALSE(plat::fileExists(root_.file("escape")));
}

TEST_F(KeyImageTest, TextsThatAreNotUtf8SurviveSavingUnchanged) {
    makeKey("gbk", vkey::CertSet::None);
    vkey::KeyImage image;
    ASSERT_EQ(vkey::loadImage("gbk", image), vkey::LoadResult::Ok);
    image.keyName = "\xd5\xc5\xc8\xfd key";  // GBK, as a hand edit may leave it
    // Fault names may also hold bytes that are not valid UTF-8; the test checks that both texts
    // round-trip byte for byte.
    image.faults["\xb4reDevice"] = vkey::CallFault{-14, 0, 1};
    ASSERT_TRUE(vkey::saveImage(image));
    vkey::KeyImage again;
    ASSERT_EQ(vkey::loadImage("gbk", again), vkey::LoadResult::Ok);
    EXPECT_EQ(again.keyName, image.keyName);
    EXPECT_EQ(again.faults.count("\xb4reDevice"), 1u);
}

TEST_F(KeyImageTest, CreateWritesMediumIdentifierAsAsked) {
    struct Case {
        const char* name;
        int type;
        const char* mediumId;
        bool noSn;
        const char* expected;  // null: no file
    } cases[] = {{"plain", 1, "ZK42", false, "ZK42"}, {"nosn", 1, "", true, "NO_SN"}, {"t15", 15, "", false, nullptr}};
    for (const auto& c : cases) {
        vkey::KeyRequest request;
        request.name = c.name;
        request.deviceType = c.type;
        request.mediumId = c.mediumId;
        request.noMediumId = c.noSn;
        request.certs = vkey::CertSet::None;
        // Keys are created unplugged here, since only the stored files are read.
        makeKey(request, false);
        auto data = vkey::readUserData(c.name, 0xFFEA);
        if (!c.expected) {
            EXPECT_FALSE(data) << c.name;
            continue;
        }
        ASSERT_TRUE(data) << c.name;
        EXPECT_EQ(data->size(), 1024u);
        EXPECT_STREQ(data->c_str(), c.expected);
    }
}

// The second request has a smaller cert set, so the type-47 label must vanish. This shows that
// recreating replaces the whole label set instead of adding to it.
TEST_F(KeyImageTest, RecreatingAKeyDropsItsOldLabels) {
    makeKey("again", vkey::CertSet::Rsa2048AndSm2);
    ASSERT_TRUE(vkey::readLabel("again", "LAB_USERCERT_SIG", 47));
    vkey::KeyRequest request;
    request.name = "again";
    request.certs = vkey::CertSet::Rsa1024;
    makeKey(request, false);
    EXPECT_FALSE(vkey::readLabel("again", "LAB_USERCERT_SIG", 47));
    EXPECT_TRUE(vkey::readLabel("again", "LAB_USERCERT_SIG", 7));
    // The key was plugged by the first makeKey; recreating it neither unplugs it nor plugs it a
    // second time.
    EXPECT_EQ(vkey::pluggedKeys().size(), 1u) << "a plugged key stays plugged";
}

TEST_F(KeyImageTest, ValidityIsRelativeToCreation) {
    const std::time_t now = 1700000000;
    struct Case {
        vkey::ValidityMode mode;
        int days;
        std::time_t notBefore, notAfter;
    } cases[] = {{vkey::ValidityMode::Valid, 59, now - 86400, now + 59 * 86400},
                 {vkey::ValidityMode::Expired, 3, now - 3 * 86400 + 3600 - 365 * 86400, now - 3 * 86400 + 3600},
                 {vkey::ValidityMode::Expired, 0, now - 365 * 86400, now},
                 {vkey::ValidityMode::Future, 10, now + 10 * 86400, now + 375 * 86400}};
    for (const auto& c : cases) {
        vkey::KeyRequest request;
        request.name = "valid";
        request.validity = c.mode;
        request.days = c.days;
        request.now = now;
        request.certs = vkey::CertSet::Rsa1024;
        makeKey(request, false);
        for (int type : {7, 8}) {
            auto der = vkey::readLabel("valid", type == 7 ? "LAB_USERCERT_SIG" : "LAB_USERCERT_ENC", type);
            ASSERT_TRUE(der);
            auto cert = vkey::parseCertificate(*der);
            ASSERT_TRUE(cert);
            int day = 0, sec = 0;
            ASN1_TIME* expected = ASN1_TIME_set(nullptr, c.notAfter);
            // ASN1_TIME_diff answers 1 on success, and a zero total means the two times agree to
            // the second.
            ASSERT_EQ(ASN1_TIME_diff(&day, &sec, expected, X509_get0_notAfter(cert.get())), 1);
            EXPECT_EQ(day * 86400 + sec, 0);
            // The same ASN1_TIME is reused for notBefore and freed once, below.
            ASN1_TIME_set(expected, c.notBefore);
            ASSERT_EQ(ASN1_TIME_diff(&day, &sec, expected, X509_get0_notBefore(cert.get())), 1);
            EXPECT_EQ(day * 86400 + sec, 0);
            ASN1_TIME_free(expected);
        }
    }
}

TEST_F(KeyImageTest, CertificatesAreIssuedByTheIssuer) {
    makeKey("issued", vkey::CertSet::Rsa2048AndSm2);
    // get0 returns a pointer into the certificate, so the key is not freed here.
    EVP_PKEY* issuerKey = X509_get0_pubkey(testIssuer().cert());
    for (auto [label, type] : {std::pair{"LAB_USERCERT_SIG", 7},
                               {"LAB_USERCERT_ENC", 8},
                               {"LAB_USERCERT_SIG", 47},
                               {"LAB_USERCERT_ENC", 48}}) {
        // All four labels of the combined set must be signed by the issuer's key and must name the
        // issuer as the issuer.
        auto cert = vkey::parseCertificate(*vkey::readLabel("issued", label, type));
        ASSERT_TRUE(cert);
        EXPECT_EQ(X509_verify(cert.get(), issuerKey), 1) << label << type;
        EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(testIssuer().cert())), 0);
        EXPECT_EQ(vkey::nameText(X509_get_subject_name(cert.get())), "CN=issued, O=ZELK演示单位, C=CN");
    }
}

}  // namespace
}  // namespace vendortest
