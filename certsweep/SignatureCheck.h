#pragma once
// Checks the policy file against its detached signature: RSA PKCS #1 v1.5 with SHA-1 over the file's bytes,
// stored most significant byte first, made with the key of the built-in policy-signing certificate.
#include <string>

namespace certsweep {

class SignatureCheck {
public:
    explicit SignatureCheck(std::string signerCertBase64);

    // 0 when the signature is valid; then policyBytes holds the very bytes that were verified, so that a
    // file replaced after the check cannot be read in its place. Otherwise the first failure's code:
    // kBase64Error (signing certificate), -1 signature file, -2 policy file, -3 policy too large,
    // -5 short read, then the provider's: -2/-1 acquiring, -3 certificate, -4 key, -5/-6 hash, -7 invalid.
    int verify(const std::string& policyPath, const std::string& signaturePath, std::string& policyBytes) const;

private:
    std::string signerCertBase64_;
};

}  // namespace certsweep
