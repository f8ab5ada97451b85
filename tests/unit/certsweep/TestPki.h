#pragma once
// Certificates and signatures made on the fly for the cleanup tool's tests: CA certificates with chosen
// subject key identifiers, user certificates with chosen (or no, or short) authority key identifiers, and
// policy signatures.
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>

namespace sweeptest {

using KeyPtr = std::shared_ptr<EVP_PKEY>;

// A fresh RSA key (1024 bits keeps the tests quick; the size plays no part in what they check).
KeyPtr newRsaKey(int bits = 1024);
KeyPtr keyFromPem(const std::string& pem);

struct CertSpec {
    std::string commonName = "Test";
    long serial = 1;
    bool ca = false;
    std::optional<std::string> subjectKeyId;    // raw identifier bytes; none when nullopt
    std::optional<std::string> authorityKeyId;  // raw identifier bytes; none when nullopt
};

// DER of a certificate for subjectKey, signed with issuerKey.
std::string makeCertDer(const CertSpec& spec, EVP_PKEY* subjectKey, EVP_PKEY* issuerKey);

// A 20-byte key identifier derived from a label, so that tests can name issuers.
std::string keyId(const std::string& label);

std::string toBase64(const std::string& bytes);
std::string fromBase64(const std::string& text);

// RSA PKCS #1 v1.5 with SHA-1, most significant byte first (as OpenSSL and the policy files have it).
std::string signSha1(EVP_PKEY* key, const std::string& data);

// Triple-DES ECB over whole blocks as given: the caller chooses the padding.
std::string encryptBlocks(const std::string& key, const std::string& plain);

}  // namespace sweeptest
