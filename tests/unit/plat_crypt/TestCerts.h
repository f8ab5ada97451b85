#pragma once
// Certificates made on the spot for the tests: a key, a subject, a validity and the extensions the stores and
// the cleanup tool look at.
#include <openssl/evp.h>

#include <ctime>
#include <memory>
#include <string>

namespace plattest {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey rsaKey(unsigned bits = 1024);
Pkey sm2Key();
Pkey readPrivateKeyPem(std::string_view pem);

struct CertSpec {
    std::string cn = "Test";
    long serial = 1;
    std::time_t notBefore = 0;      // 0: now - 1 day
    std::time_t notAfter = 0;       // 0: notBefore + 365 days
    EVP_PKEY* key = nullptr;        // the certificate's key (required)
    EVP_PKEY* issuerKey = nullptr;  // null: self-signed
    std::string issuerDer;          // the issuer's certificate; empty: self-signed
    bool ca = false;
    bool keyIds = true;  // subject and authority key identifiers
};

std::string makeCert(const CertSpec& spec);  // DER

std::string pemToDer(std::string_view pem);
std::string base64Decode(std::string_view text);
std::string unhex(std::string_view hex);

// Signs with RSA PKCS#1 v1.5 over SHA-1; the signature as OpenSSL gives it (most significant byte first).
std::string signSha1(EVP_PKEY* key, std::string_view data);

}  // namespace plattest
