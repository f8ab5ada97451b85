/*
 * Builds test certificates with OpenSSL and returns their DER. makeCert follows a CA's usual
 * pattern: the subject is "C=CN, CN=<cn>", the issuer name and extension context come from the
 * issuer certificate when one is given, key identifiers are derived by OpenSSL, and the signature
 * uses issuerKey or else the certificate's own key. makeIdCert instead sets its identifier
 * extensions from raw bytes and always names itself as issuer.
 */
#include "TestCerts.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "OpenSslCheck.h"
#include "TestKeys.h"

namespace zelktest {
namespace {

constexpr long kDay = 86400;

X509* fromDer(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 advances p and returns null on bad DER, which makeCert turns into an exception.
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

void addExt(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    // The value is parsed in OpenSSL's config syntax (for example "keyid:always"), against the
    // issuer and subject set in ctx.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    opensslCheck(ext != nullptr, "extension");
    // X509_add_ext stores a copy of the extension, so the local one is freed right after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

ASN1_OCTET_STRING* octets(const std::string& bytes) {
    ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(s, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    return s;
}

}  // namespace

std::string makeCert(const CertSpec& spec) {
    opensslCheck(spec.key != nullptr, "no key");
    X509* cert = X509_new();
    // An empty issuerDer means self-signed, and the certificate then acts as its own issuer below.
    X509* issuer = spec.issuerDer.empty() ? nullptr : fromDer(spec.issuerDer);
    opensslCheck(spec.issuerDer.empty() || issuer != nullptr, "issuer certificate");
    // Version value 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), spec.serial);
    // Zero times select the defaults. For a certificate made at time T, validity runs from T-86400
    // to T-86400+365*86400, that is from one day back to 364 days ahead.
    const std::time_t notBefore = spec.notBefore ? spec.notBefore : std::time(nullptr) - kDay;
    const std::time_t notAfter = spec.notAfter ? spec.notAfter : notBefore + 365 * kDay;
    ASN1_TIME_set(X509_getm_notBefore(cert), notBefore);
    ASN1_TIME_set(X509_getm_notAfter(cert), notAfter);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("CN"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(spec.cn.c_str()), -1,
                               -1, 0);
    // Without an issuer, the issuer name is the subject name, as a self-signed certificate needs.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert, spec.key);

    X509V3_CTX ctx;
    // The authority key identifier is taken from whatever issuer ctx names: the given issuer
    // certificate, or this certificate itself.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    addExt(cert, &ctx, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    if (spec.keyIds) {
        addExt(cert, &ctx, NID_subject_key_identifier, "hash");
        addExt(cert, &ctx, NID_authority_key_identifier, "keyid:always");
    }
    EVP_PKEY* signer = spec.issuerKey ? spec.issuerKey : spec.key;
    // SM2 keys sign with SM3; the RSA keys here with SHA-256.
    const EVP_MD* md = EVP_PKEY_is_a(signer, "SM2") ? EVP_sm3() : EVP_sha256();
    opensslCheck(X509_sign(cert, signer, md) > 0, "sign");

    std::string out = toDer(cert);
    X509_free(cert);
    // X509_free accepts null, so the self-signed path needs no check.
    X509_free(issuer);
    return out;
}

std::string makeIdCert(const IdCertSpec& spec, EVP_PKEY* subjectKey, EVP_PKEY* issuerKey) {
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), spec.serial);
    // Validity starts an hour before now and ends 365 days after now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 24 * 3600);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1, -1, 0);
    X509_set_subject_name(x, name);
    // The issuer name is the subject's own name whichever key signs, so the authority key
    // identifier is the only link to an issuer.
    X509_set_issuer_name(x, name);
    X509_NAME_free(name);
    X509_set_pubkey(x, subjectKey);
    if (spec.ca) {
        BASIC_CONSTRAINTS* bc = BASIC_CONSTRAINTS_new();
        bc->ca = 1;
        // Basic constraints are marked critical (argument 1); the two identifier extensions are
        // not (0).
        X509_add1_ext_i2d(x, NID_basic_constraints, bc, 1, X509V3_ADD_DEFAULT);
        BASIC_CONSTRAINTS_free(bc);
    }
    if (spec.subjectKeyId) {
        ASN1_OCTET_STRING* ski = octets(*spec.subjectKeyId);
        X509_add1_ext_i2d(x, NID_subject_key_identifier, ski, 0, X509V3_ADD_DEFAULT);
        ASN1_OCTET_STRING_free(ski);
    }
    if (spec.authorityKeyId) {
        AUTHORITY_KEYID* aki = AUTHORITY_KEYID_new();
        aki->keyid = octets(*spec.authorityKeyId);
        X509_add1_ext_i2d(x, NID_authority_key_identifier, aki, 0, X509V3_ADD_DEFAULT);
        // AUTHORITY_KEYID_free also frees the octet string set in keyid, so it is not freed
        // separately.
        AUTHORITY_KEYID_free(aki);
    }
    const bool signedOk = X509_sign(x, issuerKey, EVP_sha256()) > 0;
    // On a failed signature nothing is encoded, and x is freed before opensslCheck throws.
    std::string out = signedOk ? toDer(x) : std::string();
    X509_free(x);
    opensslCheck(signedOk, "sign");
    return out;
}

}  // namespace zelktest
