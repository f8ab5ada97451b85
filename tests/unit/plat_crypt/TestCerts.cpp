/*
 * Implements the test certificate helpers on OpenSSL: RSA and SM2 key generation, PEM and base64
 * decoding, hex decoding, SHA-1 signing, and makeCert, which builds, signs and DER-encodes a
 * certificate from a CertSpec. OpenSSL failures go through check, which throws std::runtime_error,
 * so a test gets an exception rather than an empty result. makeCert fills in default validity
 * times. When spec.issuerDer is given, it takes the issuer's name and key identifier from it;
 * otherwise the certificate is self-issued and signed with its own key.
 */
#include "TestCerts.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace plattest {
namespace {

constexpr long kDay = 86400;

// Throws with "OpenSSL: " plus the step that failed.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

// Returns null for bytes that are not a certificate; the caller owns the result and frees it with
// X509_free.
X509* fromDer(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// Builds the extension from config text such as "critical,CA:TRUE", using ctx to resolve "hash"
// and "keyid". X509_add_ext appends a copy at the end (position -1), so the local extension is
// freed here.
void addExt(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

Pkey rsaKey(unsigned bits) {
    Pkey k(EVP_RSA_gen(bits));
    check(k != nullptr, "RSA key");
    return k;
}

Pkey sm2Key() {
    EVP_PKEY* k = nullptr;
    // SM2 is fetched by algorithm name; an OpenSSL build without it fails here, and check turns
    // that into an exception.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    check(ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &k) == 1, "SM2 key");
    EVP_PKEY_CTX_free(ctx);
    return Pkey(k);
}

Pkey readPrivateKeyPem(std::string_view pem) {
    // The BIO reads directly over pem. No passphrase callback is given, so an encrypted key fails
    // the check.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Pkey k(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    check(k != nullptr, "private key PEM");
    return k;
}

std::string makeCert(const CertSpec& spec) {
    check(spec.key != nullptr, "no key");
    X509* cert = X509_new();
    X509* issuer = spec.issuerDer.empty() ? nullptr : fromDer(spec.issuerDer);
    // A non-empty issuerDer that does not parse throws instead of silently producing a self-issued
    // certificate.
    check(spec.issuerDer.empty() || issuer != nullptr, "issuer certificate");
    // Version value 2 is X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), spec.serial);
    // A value of 0 selects the defaults. At current time T this gives notBefore T - 86400, and
    // notAfter T + 364 * 86400 (365 days after notBefore).
    const std::time_t notBefore = spec.notBefore ? spec.notBefore : std::time(nullptr) - kDay;
    const std::time_t notAfter = spec.notAfter ? spec.notAfter : notBefore + 365 * kDay;
    ASN1_TIME_set(X509_getm_notBefore(cert), notBefore);
    ASN1_TIME_set(X509_getm_notAfter(cert), notAfter);
    X509_NAME* name = X509_get_subject_name(cert);
    // Every subject gets C=CN before CN; a length of -1 makes OpenSSL take the string up to its
    // terminator.
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("CN"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(spec.cn.c_str()), -1,
                               -1, 0);
    // With no issuer certificate, the issuer name is the certificate's own subject.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert, spec.key);

    X509V3_CTX ctx;
    // The context's issuer is the issuer certificate or the certificate itself, so key-identifier
    // lookups read the right key.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    addExt(cert, &ctx, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    if (spec.keyIds) {
        // SKI is added before AKI because, for a self-issued certificate, keyid:always reads the
        // SKI from the certificate itself and it must already be present.
        addExt(cert, &ctx, NID_subject_key_identifier, "hash");
        addExt(cert, &ctx, NID_authority_key_identifier, "keyid:always");
    }
    // An issuerKey without issuerDer signs under the certificate's own name.
    EVP_PKEY* signer = spec.issuerKey ? spec.issuerKey : spec.key;
    // SM2 keys sign with SM3; the RSA keys here with SHA-256.
    const EVP_MD* md = EVP_PKEY_is_a(signer, "SM2") ? EVP_sm3() : EVP_sha256();
    // X509_sign returns the signature length, so any value above 0 is success.
    check(X509_sign(cert, signer, md) > 0, "sign");

    unsigned char* der = nullptr;
    // With *der null, i2d_X509 allocates the buffer, which OPENSSL_free releases below.
    int length = i2d_X509(cert, &der);
    check(length > 0, "encode");
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    X509_free(cert);
    // issuer is null for self-issued certificates, and X509_free accepts null.
    X509_free(issuer);
    return out;
}

std::string pemToDer(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // Only the first certificate in the text is read.
    X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    check(x != nullptr, "certificate PEM");
    unsigned char* der = nullptr;
    int length = i2d_X509(x, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    X509_free(x);
    return out;
}

std::string base64Decode(std::string_view text) {
    // EVP_DecodeBlock writes 3 bytes per 4 characters and counts '=' pads as zero bytes, so the
    // result is trimmed by the pad count. For example, "QQ==" gives 3 bytes minus 2 pads, which is
    // 1 byte. The +3 leaves room for a short tail.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // A negative result means malformed input.
    check(n >= 0, "base64");
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

// Each pair of hex digits becomes one byte, and a lone trailing digit is ignored. stoi throws if a
// pair does not start with a hex digit.
std::string unhex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string signSha1(EVP_PKEY* key, std::string_view data) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = 0;
    // The first EVP_DigestSign call, with no buffer, only reports the largest signature length.
    check(EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
              EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size()) ==
                  1,
          "sign init");
    std::string sig(length, '\0');
    check(EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &length,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1,
          "sign");
    EVP_MD_CTX_free(ctx);
    // The second call sets length to the bytes actually written, which can be less than the
    // reported maximum.
    sig.resize(length);
    return sig;
}

}  // namespace plattest
