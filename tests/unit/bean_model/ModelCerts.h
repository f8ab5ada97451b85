#pragma once
// Certificates made on the spot for the model tests.
#include <ctime>
#include <memory>
#include <string>

#include "bean/Cert.h"
#include "keyimage/KeyFactory.h"

namespace beantest {

inline const vkey::Issuer& issuer() {
    static const vkey::Issuer i = vkey::Issuer::makeThrowaway("Model Test CA");
    return i;
}

// A Cert holding a new RSA-1024 certificate valid from notBefore to notAfter (seconds since 1970).
inline CertPtr certValid(std::time_t notBefore, std::time_t notAfter, const std::string& cn = "Li") {
    vkey::CertRequest request;
    request.algorithm = vkey::KeyAlgorithm::Rsa1024;
    request.commonName = cn;
    request.notBefore = notBefore;
    request.notAfter = notAfter;
    auto cert = std::make_shared<Cert>(bean::kKindSignRsa1024);
    cert->der().assign(vkey::issueCertificate(request, issuer()));
    return cert;
}

}  // namespace beantest
