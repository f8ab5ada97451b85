/*
 * Turns a CertRequest into a DER certificate with OpenSSL and wraps the bytes in a
 * plat::CertContext for the dialog tests. makeCert loads the demo issuing CA's certificate and key
 * only when issuedByDemoCa is set; otherwise the certificate names and signs itself, and the
 * signing key's type picks SM3 or SHA-256. makeContext is makeCert followed by contextFromDer,
 * which fails the test through opensslCheck when no context can be built. utc and sha1Hex give the
 * expected validity times and thumbprints.
 */
#include "DialogCerts.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "OpenSslCheck.h"
#include "TestKeys.h"
#include "pki/authority.h"

namespace dlgtest {

using zelktest::opensslCheck;

std::string makeCert(const CertRequest& request) {
    const zelktest::Pkey key = request.key == KeyType::Rsa2048 ? zelktest::rsaKey(2048) : zelktest::sm2Key();
    zelktest::X509Ptr issuer;
    zelktest::Pkey issuerKey;
    if (request.issuedByDemoCa) {
        issuer = zelktest::readCertPem(zelkpki::issuingCaCertPem());
        issuerKey = zelktest::readPrivateKeyPem(zelkpki::issuingCaKeyPem());
    }

    X509* cert = X509_new();
    // Version value 2 is X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    // The bytes are read as an unsigned big-endian number, so {0x80, 0x00, 0x01} becomes 0x800001
    // and its encoding gains a leading zero byte.
    BIGNUM* serial = BN_bin2bn(request.serial.data(), static_cast<int>(request.serial.size()), nullptr);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
    BN_free(serial);
    // Zero means unset, giving the default window that ends at 23:59:59 in UTC+8.
    const std::time_t notBefore = request.notBefore ? request.notBefore : utc(2024, 1, 1);
    const std::time_t notAfter = request.notAfter ? request.notAfter : utc(2026, 6, 30, 15, 59, 59);
    ASN1_TIME_set(X509_getm_notBefore(cert), notBefore);
    ASN1_TIME_set(X509_getm_notAfter(cert), notAfter);

    X509_NAME* name = X509_get_subject_name(cert);
    for (const Attribute& a : request.subject) {
        // A nonzero asn1Type hands the raw bytes over as that string type; otherwise they are read
        // as UTF-8.
        const int type = a.asn1Type ? a.asn1Type : MBSTRING_UTF8;
        opensslCheck(X509_NAME_add_entry_by_txt(name, a.type.c_str(), type,
                                                reinterpret_cast<const unsigned char*>(a.value.data()),
                                                static_cast<int>(a.value.size()), -1, 0) == 1,
                     "name entry");
    }
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer.get()) : name);
    // The key is set before the extension context so subjectKeyIdentifier=hash can read it.
    X509_set_pubkey(cert, key.get());

    X509V3_CTX ctx;
    // The issuer, or the certificate itself when self-signed, serves as issuer for extensions that
    // refer to it; with no config database the values cannot refer to config sections.
    X509V3_set_ctx(&ctx, issuer ? issuer.get() : cert, cert, nullptr, nullptr, 0);
    for (const auto& [extName, value] : request.extensions) {
        X509_EXTENSION* ext = X509V3_EXT_nconf(nullptr, &ctx, extName.c_str(), value.c_str());
        opensslCheck(ext != nullptr, "extension");
        // X509_add_ext stores a copy, so the local extension is freed.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    EVP_PKEY* signer = issuerKey ? issuerKey.get() : key.get();
    const EVP_MD* md = EVP_PKEY_is_a(signer, "SM2") ? EVP_sm3() : EVP_sha256();
    opensslCheck(X509_sign(cert, signer, md) > 0, "sign");

    std::string out = zelktest::toDer(cert);
    X509_free(cert);
    return out;
}

plat::CertContextPtr contextFromDer(const std::string& der) {
    plat::CertContextPtr ctx;
    opensslCheck(plat::CertContext::create(der, ctx) == plat::kOk, "context");
    return ctx;
}

plat::CertContextPtr makeContext(const CertRequest& request) {
    return contextFromDer(makeCert(request));
}

// timegm reads the fields as UTC, untouched by the TZ=CST-8 the test main sets; utc(2024, 1, 1) is
// midnight UTC, 08:00 local.
std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

// Two lowercase hex digits per byte, forty characters for SHA-1; pair holds two digits and the
// terminator.
std::string sha1Hex(const std::string& der) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
    std::string hex;
    char pair[3];
    for (unsigned char b : digest) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

}  // namespace dlgtest
