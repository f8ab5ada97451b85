#pragma once
// The certificate authority's files for zelk-sys and tests: the root and intermediate CA certificates, the
// issuing CA of virtual keys with its private key, and the cleanup tool's built-in certificates with the
// policy-signing key. The build takes them from ZELK_AUTHORITY_DIR and ZELK_PKI_DIR (the demo authority by
// default) and embeds them, so the programs do not depend on the source tree at run time.
#include <string>
#include <string_view>

namespace zelkpki {

constexpr int kRootCertCount = 4;
constexpr int kCaCertCount = 8;

// One line of Base64 of the DER certificate, as the resource files hold it; empty when n is out of range.
std::string_view rootCertBase64(int n);  // 1..4
std::string_view caCertBase64(int n);    // 1..8

// The CA that issues the certificates of virtual keys (RSA-1024, RSA-2048 and SM2 keys), PEM.
std::string_view issuingCaCertPem();
std::string_view issuingCaKeyPem();

// The cleanup tool's built-in default CA and policy-signing certificates: one Base64 line of DER each, and
// PEM. The policy-signing key signs policy files.
std::string_view sweepDefaultCaBase64();
std::string_view sweepDefaultCaCertPem();
std::string_view policySignerBase64();
std::string_view policySignerCertPem();
std::string_view policySignerKeyPem();

// Where the embedded files came from at build time.
std::string authorityDir();
std::string pkiDir();

}  // namespace zelkpki
