/*
 * Provides OpenSSL helpers for the certsweep tests: RSA keys, DER certificates with chosen
 * extensions, SHA-1 key identifiers, base64, SHA-1 signatures and raw triple-DES block encryption.
 * Each helper reports failure by throwing std::runtime_error through check, so a broken fixture
 * fails the test instead of yielding empty data. KeyPtr handles free their keys with
 * EVP_PKEY_free, while raw EVP_PKEY pointers passed in stay owned by the caller.
 */
#include "TestPki.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace sweeptest {
namespace {

// Throws so that a failing OpenSSL call surfaces as a test error carrying the step's name.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test pki: ") + what);
}

// Returns a new octet string holding a copy of the bytes; the caller must free it.
ASN1_OCTET_STRING* octets(const std::string& bytes) {
    ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(s, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    return s;
}

}  // namespace

KeyPtr newRsaKey(int bits) {
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
    check(key != nullptr, "RSA key generation");
    return KeyPtr(key, EVP_PKEY_free);
}

KeyPtr keyFromPem(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    check(key != nullptr, "reading a PEM key");
    return KeyPtr(key, EVP_PKEY_free);
}

std::string makeCertDer(const CertSpec& spec, EVP_PKEY* subjectKey, EVP_PKEY* issuerKey) {
    X509* x = X509_new();
    // Version value 2 means an X.509 v3 certificate, which is needed to carry extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), spec.serial);
    // Validity starts an hour in the past, so a freshly made certificate is already valid under
    // small clock differences, and lasts a year.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 24 * 3600);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1, -1, 0);
    X509_set_subject_name(x, name);
    // The issuer name equals the subject name, so every certificate is self-named even when
    // another key signs it.
    X509_set_issuer_name(x, name);
    X509_NAME_free(name);
    X509_set_pubkey(x, subjectKey);
    if (spec.ca) {
        BASIC_CONSTRAINTS* bc = BASIC_CONSTRAINTS_new();
        bc->ca = 1;
        // Basic constraints is marked critical and the key identifier extensions below are not.
        // The extension is encoded into the certificate here, so the local struct can be freed
        // right after.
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
        // Only the key identifier field is set; AUTHORITY_KEYID_free also releases this octet
        // string.
        aki->keyid = octets(*spec.authorityKeyId);
        X509_add1_ext_i2d(x, NID_authority_key_identifier, aki, 0, X509V3_ADD_DEFAULT);
        AUTHORITY_KEYID_free(aki);
    }
    check(X509_sign(x, issuerKey, EVP_sha256()) > 0, "signing a certificate");
    unsigned char* der = nullptr;
    // i2d_X509 allocates der itself; it is copied into the string and then released with
    // OPENSSL_free.
    const int len = i2d_X509(x, &der);
    X509_free(x);
    check(len > 0, "encoding a certificate");
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

std::string keyId(const std::string& label) {
    unsigned char md[SHA_DIGEST_LENGTH];
    // The result is always 20 bytes, the SHA-1 of the label, so a label yields the same identifier
    // in every test.
    SHA1(reinterpret_cast<const unsigned char*>(label.data()), label.size(), md);
    return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string toBase64(const std::string& bytes) {
    // Four characters per started group of 3 bytes, plus one for the NUL that EVP_EncodeBlock
    // writes: 5 bytes get 9, trimmed to 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string fromBase64(const std::string& text) {
    // Room for 3 bytes per 4 characters plus slack; EVP_DecodeBlock returns -1 on bad input.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    check(n >= 0, "decoding base64");
    size_t len = static_cast<size_t>(n);
    // EVP_DecodeBlock counts the bytes that "=" stands for.
    if (!text.empty() && text.back() == '=') --len;
    // For "QQ==" the decoder counts 3 bytes, and the two '=' bring that down to 1.
    if (text.size() > 1 && text[text.size() - 2] == '=') --len;
    out.resize(len);
    return out;
}

std::string signSha1(EVP_PKEY* key, const std::string& data) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = 0;
    // The first call, with no buffer, reports the signature size; the second writes the signature
    // and may lower len, so the string is resized afterwards.
    bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
              EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    std::string sig(len, '\0');
    ok = ok && EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                              reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    check(ok, "signing");
    sig.resize(len);
    return sig;
}

std::string encryptBlocks(const std::string& key, const std::string& plain) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The first 24 bytes of key are used as the triple-DES key in ECB mode, which encrypts each
    // 8-byte block on its own with no IV.
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    // With padding off, the bytes are encrypted as given, so callers pass whole 8-byte blocks and
    // choose the last byte themselves; as no final call is made, a partial tail would not be
    // output.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(plain.size() + 8, '\0');
    int len = 0;
    const bool ok =
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1;
    EVP_CIPHER_CTX_free(ctx);
    check(ok, "encrypting");
    out.resize(static_cast<size_t>(len));
    return out;
}

}  // namespace sweeptest
