/*
 * Tests plat::CertContext. create() turns one DER-encoded certificate into a context that gives
 * back the DER, its SHA-1 thumbprint, the validity times, the underlying OpenSSL X509 and raw
 * extension values found by dotted OID. Inputs come from the authority certificates in
 * pki/authority.h, decoded from base64 or PEM by the TestCerts helpers. OpenSSL itself is the
 * reference for the thumbprint and extension bytes, and malformed or random inputs check that
 * parsing fails cleanly.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <random>

#include "TestCerts.h"
#include "pki/authority.h"
#include "plat/cert.h"

namespace {

using zelktest::base64Decode;

std::string rootDer() {
    return base64Decode(zelkpki::rootCertBase64(1));
}
std::string issuingDer() {
    return zelktest::pemToDer(zelkpki::issuingCaCertPem());
}

TEST(CertContext, ParsesACertificateWithThumbprintAndValidity) {
    const std::string der = rootDer();
    plat::CertContextPtr cert;
    ASSERT_EQ(plat::CertContext::create(der, cert), plat::kOk);
    ASSERT_TRUE(cert);
    EXPECT_EQ(cert->der(), der);
    unsigned char sha[SHA_DIGEST_LENGTH];
    // The thumbprint is the SHA-1 of the exact DER bytes, compared as a 20-byte binary string
    // rather than as hex.
    SHA1(reinterpret_cast<const unsigned char*>(der.data()), der.size(), sha);
    EXPECT_EQ(cert->sha1(), std::string(reinterpret_cast<char*>(sha), sizeof sha));
    EXPECT_EQ(cert->notBefore(), 1420070400);  // 2015-01-01 00:00:00 UTC
    EXPECT_EQ(cert->notAfter(), 2524607999);   // 2049-12-31 23:59:59 UTC
    ASSERT_NE(cert->x509(), nullptr);
}

// Each case gets the same kCryptEAsn1BadTag and leaves cert empty. Because a valid certificate
// with one zero byte or a second certificate appended is refused, create requires the whole buffer
// to be exactly one certificate.
TEST(CertContext, RejectsAnythingButExactlyOneCertificate) {
    const std::string der = rootDer();
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"one byte", "\x30"},
        {"truncated by one byte", der.substr(0, der.size() - 1)},
        {"first half", der.substr(0, der.size() / 2)},
        {"trailing zero byte", der + std::string(1, '\0')},
        {"two certificates", der + der},
        {"text", "-----BEGIN CERTIFICATE-----"},
        {"a SEQUENCE that is not a certificate", std::string("\x30\x03\x02\x01\x05", 5)},
    };
    for (const auto& c : cases) {
        plat::CertContextPtr cert;
        EXPECT_EQ(plat::CertContext::create(c.bytes, cert), plat::kCryptEAsn1BadTag) << c.what;
        EXPECT_FALSE(cert) << c.what;
    }
}

TEST(CertContext, RandomBytesNeverParseNorCrash) {
    // A fixed seed makes every run try the same 2000 inputs.
    std::mt19937 rng(20150101);
    const std::string der = rootDer();
    for (int i = 0; i < 2000; ++i) {
        std::string bytes;
        if (i % 2 == 0) {
            // A certificate with a few bytes changed: gets past the outer header into the inner fields.
            bytes = der;
            // Changes 1 + i % 5 bytes, so between one and five, at random positions.
            for (int k = 0; k < 1 + i % 5; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        } else {
            bytes.resize(rng() % 1500);
            for (auto& b : bytes) b = static_cast<char>(rng());
            // Forcing the first byte to the DER SEQUENCE tag makes the parser go past the very
            // first check.
            if (!bytes.empty()) bytes[0] = '\x30';
        }
        plat::CertContextPtr cert;
        const plat::ErrorCode rc = plat::CertContext::create(bytes, cert);
        // A change inside the signature bytes still leaves a well-formed certificate.
        EXPECT_TRUE(rc == plat::kCryptEAsn1BadTag || (rc == plat::kOk && cert && cert->der() == bytes));
        // Runs an extension lookup on whatever did parse, to check that lookups on altered data do
        // not crash; the result is ignored.
        if (cert) cert->findExtension("2.5.29.35");
    }
}

TEST(CertContext, ExtensionValuesAreTheStoredBytes) {
    plat::CertContextPtr cert;
    ASSERT_EQ(plat::CertContext::create(issuingDer(), cert), plat::kOk);

    // findExtension returns the contents of the extension's value OCTET STRING. For the subject
    // key identifier, that content is itself an OCTET STRING: tag 0x04, length 0x14 = 20, then the
    // 20 key-id bytes OpenSSL reports, 22 bytes in all.
    auto ski = cert->findExtension("2.5.29.14");
    ASSERT_TRUE(ski);
    ASSERT_EQ(ski->size(), 22u);  // OCTET STRING of 20 bytes
    EXPECT_EQ((*ski)[0], '\x04');
    EXPECT_EQ((*ski)[1], '\x14');
    const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(cert->x509());
    EXPECT_EQ(ski->substr(2), std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)), 20));

    auto aki = cert->findExtension("2.5.29.35");
    ASSERT_TRUE(aki);
    ASSERT_EQ(aki->size(), 24u);  // SEQUENCE { [0] keyIdentifier }
    // 0x30 0x16 is a SEQUENCE of 22 bytes holding a [0] field tagged 0x80 with length 0x14 = 20; 2
    // + 22 gives the 24 bytes checked above.
    EXPECT_EQ(aki->substr(0, 4), std::string("\x30\x16\x80\x14", 4));

    // A critical extension: the BOOLEAN before the value is not part of it.
    auto basic = cert->findExtension("2.5.29.19");
    ASSERT_TRUE(basic);
    EXPECT_EQ(*basic, std::string("\x30\x06\x01\x01\xff\x02\x01\x00", 8));  // CA:TRUE, pathlen:0

    // An OID the certificate lacks and text that is not an OID both give an empty result, not an
    // error.
    EXPECT_FALSE(cert->findExtension("1.2.86.21.1.1"));
    EXPECT_FALSE(cert->findExtension("not an oid"));

    plat::CertContextPtr root;
    ASSERT_EQ(plat::CertContext::create(rootDer(), root), plat::kOk);
    EXPECT_FALSE(root->findExtension("2.5.29.35")) << "roots carry no authority key identifier";
}

// Every extension OpenSSL lists in any authority certificate must be found by its numeric OID
// text, which OBJ_obj2txt gives when its last argument is 1. The value must match OpenSSL's
// extension data byte for byte.
TEST(CertContext, ExtensionsMatchOpenSslForEveryAuthorityCertificate) {
    std::vector<std::string> all;
    for (int n = 1; n <= zelkpki::kRootCertCount; ++n) all.push_back(base64Decode(zelkpki::rootCertBase64(n)));
    for (int n = 1; n <= zelkpki::kCaCertCount; ++n) all.push_back(base64Decode(zelkpki::caCertBase64(n)));
    all.push_back(zelktest::pemToDer(zelkpki::policySignerCertPem()));
    for (const auto& der : all) {
        plat::CertContextPtr cert;
        ASSERT_EQ(plat::CertContext::create(der, cert), plat::kOk);
        X509* x = cert->x509();
        for (int i = 0; i < X509_get_ext_count(x); ++i) {
            X509_EXTENSION* ext = X509_get_ext(x, i);
            char oid[80];
            OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(ext), 1);
            const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
            auto value = cert->findExtension(oid);
            ASSERT_TRUE(value) << oid;
            EXPECT_EQ(*value,
                      std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)), ASN1_STRING_length(data)))
                << oid;
        }
    }
}

}  // namespace
