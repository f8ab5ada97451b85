#pragma once
// The authority's certificates built into the tool, each as one line of base64 of its DER encoding. They
// are taken from the authority's files when the tool is built (CMake options CERTSWEEP_SIGNER_CERT and
// CERTSWEEP_DEFAULT_CA_CERT).
namespace certsweep {

// Its public key checks the policy signature; nothing else of it is used.
extern const char kPolicySignerCertBase64[];
// Its subject key identifier is the only issuer when there is no valid policy.
extern const char kDefaultCaCertBase64[];

}  // namespace certsweep
