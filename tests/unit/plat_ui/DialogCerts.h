#pragma once
// Certificates for the dialog tests, made with OpenSSL: an RSA-2048 user certificate issued by the demo
// authority's issuing CA, a self-signed SM2 one, with names, validity and extensions chosen by the test.
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "plat/cert.h"

namespace dlgtest {

enum class KeyType { Rsa2048, Sm2 };

struct Attribute {
    std::string type;  // "CN", "O", ...
    std::string value;
    int asn1Type = 0;  // 0: UTF8String; otherwise a V_ASN1_* string type, value given as raw bytes
};

struct CertRequest {
    KeyType key = KeyType::Rsa2048;
    std::vector<Attribute> subject;  // in DER order (country first)
    bool issuedByDemoCa = true;      // false: self-signed
    std::vector<unsigned char> serial = {0x0A, 0x1B, 0x2C};
    std::time_t notBefore = 0;
    std::time_t notAfter = 0;
    // Extensions in OpenSSL's configuration syntax: {"basicConstraints", "critical,CA:FALSE"},
    // {"1.2.86.21.1.1", "ASN1:UTF8String:..."}, {"1.2.3.4", "DER:01:02"}.
    std::vector<std::pair<std::string, std::string>> extensions;
};

std::string makeCert(const CertRequest& request);  // DER
plat::CertContextPtr makeContext(const CertRequest& request);
plat::CertContextPtr contextFromDer(const std::string& der);

// UTC seconds of a calendar time.
std::time_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
std::string sha1Hex(const std::string& der);

}  // namespace dlgtest
