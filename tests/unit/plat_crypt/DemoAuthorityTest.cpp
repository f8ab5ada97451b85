// The demo authority's files as the build embeds them: what the client imports, what zelk-sys issues key
// certificates with and what the cleanup tool carries.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <sstream>

#include "TestCerts.h"
#include "pki/authority.h"
#include "plat/cert.h"

namespace {

// Checks the demo authority material that pki/authority.h embeds and ships. The base64 root and
// intermediate certificates must each be one unbroken line, parse as DER and be CA certificates;
// every root must be self-signed, and every intermediate must be unexpired and signed by exactly
// one root. The ca/cert_N resource files must match the embedded text byte for byte. The issuing
// CA's certificate and key sign fresh RSA and SM2 key certificates, and the cleanup tool's default
// CA and policy signer are pinned by size, key type and key match. parse, isCa and signedBy are
// the OpenSSL helpers all four tests share, and X509Ptr owns each parsed certificate.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// d2i_X509 gives null when the bytes are not a certificate, so the returned pointer is empty and
// callers catch that with ASSERT_TRUE before using it.
X509Ptr parse(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// X509_check_ca returns a positive value for any kind of CA certificate and 0 for an end-entity
// one.
bool isCa(X509* x) {
    return X509_check_ca(x) > 0;
}

// Both checks must pass. X509_verify shows the signature matches the issuer's key, and
// X509_check_issued also requires the names and key identifiers to line up. With cert and issuer
// the same certificate, this tests self-signature.
bool signedBy(X509* cert, X509* issuer) {
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    return X509_verify(cert, key) == 1 && X509_check_issued(issuer, cert) == X509_V_OK;
}

TEST(DemoAuthority, FourRootsAndEightIntermediatesChainUp) {
    std::vector<X509Ptr> roots;
    for (int n = 1; n <= zelkpki::kRootCertCount; ++n) {
        std::string_view text = zelkpki::rootCertBase64(n);
        // The text is decoded as one block, so a line break or space would fail to decode or give
        // wrong bytes.
        ASSERT_EQ(text.find_first_of("\r\n "), std::string_view::npos) << "one line, no breaks";
        roots.push_back(parse(zelktest::base64Decode(text)));
        ASSERT_TRUE(roots.back()) << n;
        EXPECT_TRUE(isCa(roots.back().get()));
        EXPECT_TRUE(signedBy(roots.back().get(), roots.back().get())) << "self-signed root " << n;
    }
    for (int n = 1; n <= zelkpki::kCaCertCount; ++n) {
        std::string_view text = zelkpki::caCertBase64(n);
        ASSERT_EQ(text.find_first_of("\r\n "), std::string_view::npos);
        auto ca = parse(zelktest::base64Decode(text));
        ASSERT_TRUE(ca) << n;
        EXPECT_TRUE(isCa(ca.get()));
        int issuers = 0;
        // Every root is tried as the issuer. A count of 0 means the intermediate has no root here,
        // and 2 means two roots would both accept it.
        for (auto& r : roots) issuers += signedBy(ca.get(), r.get()) ? 1 : 0;
        EXPECT_EQ(issuers, 1) << "intermediate " << n << " sits under one root";
        // With a null time, X509_cmp_time compares against the current time and is negative only
        // once notAfter has passed.
        EXPECT_GE(X509_cmp_time(X509_get0_notAfter(ca.get()), nullptr), 0);
    }
    // Indices 0 and 9 lie outside the numbered range and must give empty text rather than some
    // other certificate.
    EXPECT_TRUE(zelkpki::rootCertBase64(0).empty());
    EXPECT_TRUE(zelkpki::caCertBase64(9).empty());
}

TEST(DemoAuthority, ResourceFilesAreTheEmbeddedOnes) {
    for (int n = 1; n <= zelkpki::kCaCertCount; ++n) {
        // The file is read raw in binary, so a trailing newline or CRLF in the resource makes it
        // differ from the single-line embedded text.
        std::ifstream in(zelkpki::authorityDir() + "/ca/cert_" + std::to_string(n), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str(), zelkpki::caCertBase64(n)) << n;
    }
}

TEST(DemoAuthority, IssuingCaSignsRsaAndSm2KeyCertificates) {
    const std::string caDer = zelktest::pemToDer(zelkpki::issuingCaCertPem());
    auto ca = parse(caDer);
    ASSERT_TRUE(ca);
    EXPECT_EQ(zelktest::base64Decode(zelkpki::caCertBase64(1)), caDer) << "the issuing CA is intermediate 1";
    auto caKey = zelktest::readPrivateKeyPem(zelkpki::issuingCaKeyPem());
    // A result of 1 means the PEM key is the private half of the certificate's public key, so the
    // signatures made below can verify against it.
    ASSERT_EQ(X509_check_private_key(ca.get(), caKey.get()), 1);

    // Two RSA sizes and one SM2 key are used. makeCert picks SM3 only when the signer is SM2, so
    // this RSA CA signs all three with SHA-256.
    zelktest::Pkey keys[] = {zelktest::rsaKey(1024), zelktest::rsaKey(2048), zelktest::sm2Key()};
    for (auto& k : keys) {
        zelktest::CertSpec spec;
        spec.cn = "Key holder";
        spec.key = k.get();
        spec.issuerKey = caKey.get();
        spec.issuerDer = caDer;
        auto cert = parse(zelktest::makeCert(spec));
        ASSERT_TRUE(cert);
        EXPECT_TRUE(signedBy(cert.get(), ca.get())) << EVP_PKEY_get0_type_name(k.get());
        // The key certificate names its issuer's key, which is what the cleanup tool matches on.
        plat::CertContextPtr leaf, issuer;
        // makeCert is called again with the same spec, giving a second signature over the same
        // key; only the key-identifier extensions are compared.
        ASSERT_EQ(plat::CertContext::create(zelktest::makeCert(spec), leaf), plat::kOk);
        ASSERT_EQ(plat::CertContext::create(caDer, issuer), plat::kOk);
        // The AKI value carries a sequence header and the [0] key-id tag before the id (4 bytes),
        // and the SKI value carries an octet-string header (2 bytes). Dropping those leaves the
        // bare key ids, which must be equal.
        EXPECT_EQ(leaf->findExtension("2.5.29.35")->substr(4), issuer->findExtension("2.5.29.14")->substr(2));
    }
}

TEST(DemoAuthority, CleanupToolCertificatesHaveTheirShapeAndSizes) {
    const std::string caDer = zelktest::base64Decode(zelkpki::sweepDefaultCaBase64());
    // 1236 characters decode to 1236 / 4 * 3 = 927 bytes; one '=' pad takes that to the 926
    // checked next.
    EXPECT_EQ(zelkpki::sweepDefaultCaBase64().size(), 1236u);
    EXPECT_EQ(caDer.size(), 926u);
    EXPECT_EQ(caDer, zelktest::pemToDer(zelkpki::sweepDefaultCaCertPem()));
    auto ca = parse(caDer);
    ASSERT_TRUE(ca);
    EXPECT_TRUE(isCa(ca.get()));
    plat::CertContextPtr ctx;
    ASSERT_EQ(plat::CertContext::create(caDer, ctx), plat::kOk);
    // 22 bytes is the 2-byte header plus a 20-byte key id.
    EXPECT_EQ(ctx->findExtension("2.5.29.14")->size(), 22u);
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(ca.get())), EVP_PKEY_RSA);
    // Without a policy the tool removes what the issuing CA issued: the two are one certificate here.
    EXPECT_EQ(caDer, zelktest::pemToDer(zelkpki::issuingCaCertPem()));

    const std::string signerDer = zelktest::base64Decode(zelkpki::policySignerBase64());
    // 1288 characters make 966 bytes; one '=' pad takes that to 965.
    EXPECT_EQ(zelkpki::policySignerBase64().size(), 1288u);
    EXPECT_EQ(signerDer.size(), 965u);
    EXPECT_EQ(signerDer, zelktest::pemToDer(zelkpki::policySignerCertPem()));
    auto signer = parse(signerDer);
    ASSERT_TRUE(signer);
    // The policy signer must be an end-entity certificate, not a CA, and its RSA key must match
    // the embedded private key.
    EXPECT_FALSE(isCa(signer.get()));
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(signer.get())), EVP_PKEY_RSA);
    auto signerKey = zelktest::readPrivateKeyPem(zelkpki::policySignerKeyPem());
    EXPECT_EQ(X509_check_private_key(signer.get(), signerKey.get()), 1);
}

}  // namespace
