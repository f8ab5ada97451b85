#pragma once
// Certificates made on the spot for the tests, in two flavours:
// - makeCert: a "C=CN, CN=..." certificate with a chosen validity, self-signed or issued by a given CA, with
//   basic constraints and (optionally) key identifiers derived from the keys, as a real authority makes them;
// - makeIdCert: a certificate whose subject and authority key identifiers are raw bytes chosen by the test
//   (or absent), so that a test can name the issuer a certificate claims whatever key signed it.
#include <openssl/evp.h>

#include <ctime>
#include <optional>
#include <string>

#include "TestKeys.h"

namespace zelktest {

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

struct IdCertSpec {
    std::string commonName = "Test";
    long serial = 1;
    bool ca = false;
    std::optional<std::string> subjectKeyId;    // raw identifier bytes; none when nullopt
    std::optional<std::string> authorityKeyId;  // raw identifier bytes; none when nullopt
};

// DER of a certificate for subjectKey, signed with issuerKey, valid from an hour ago for a year.
std::string makeIdCert(const IdCertSpec& spec, EVP_PKEY* subjectKey, EVP_PKEY* issuerKey);

}  // namespace zelktest
