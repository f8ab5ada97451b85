#pragma once
// Keys, signatures and encodings made with OpenSSL for the tests: RSA and SM2 keys, PEM and Base64,
// signatures as the policy files and the stores carry them. Every helper throws std::runtime_error when
// OpenSSL fails, so that a broken fixture shows as an error, never as a quietly empty value.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

namespace zelktest {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// A fresh RSA key (1024 bits keeps the tests quick where the size plays no part in what they check).
Pkey rsaKey(unsigned bits = 1024);
Pkey sm2Key();
Pkey readPrivateKeyPem(std::string_view pem);

// The first certificate of a PEM text.
X509Ptr readCertPem(std::string_view pem);
// The DER of a certificate.
std::string toDer(X509* cert);
// The DER of the first certificate of a PEM text.
std::string pemToDer(std::string_view pem);

std::string base64Encode(std::string_view bytes);
std::string base64Decode(std::string_view text);
std::string unhex(std::string_view hex);

// A 20-byte key identifier derived from a label, so that tests can name issuers.
std::string keyId(std::string_view label);

// RSA PKCS #1 v1.5 over SHA-1, most significant byte first (as OpenSSL and the policy files have it).
std::string signSha1(EVP_PKEY* key, std::string_view data);

// Triple-DES ECB over whole blocks as given: the caller chooses the padding.
std::string encryptBlocks(std::string_view key, std::string_view plain);

}  // namespace zelktest
