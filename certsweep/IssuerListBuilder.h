#pragma once
// Fills the issuer list from the signed, encrypted policy in the all-users application data folder, or,
// when the policy is missing or fails a check, with the built-in default CA alone.
#include <string>
#include <string_view>

#include "IssuerList.h"

namespace certsweep {

struct BuilderConfig {
    std::string appDataFolder;     // empty: the folder could not be found
    std::string policyKey;         // triple-DES key of the policy file
    std::string signerCertBase64;  // the certificate whose key signs the policy
    std::string defaultCaBase64;   // the issuer used when there is no valid policy
};

class IssuerListBuilder {
public:
    enum class Source {
        Policy,    // the policy's entries (possibly none, when its first entry failed)
        NoFilter,  // the policy switched the issuer filter off
        Fallback,  // the built-in default CA
    };

    explicit IssuerListBuilder(BuilderConfig config);

    Source build(IssuerList& list) const;

    // Adds the key identifier of a certificate given as base64: the subject key identifier of a CA
    // certificate, the authority key identifier of a user certificate. 0, kBase64Error, or kAdd*.
    static int addEntry(IssuerList& list, std::string_view certBase64, bool user);

private:
    Source fallback(IssuerList& list) const;

    BuilderConfig config_;
};

}  // namespace certsweep
