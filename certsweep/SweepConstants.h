#pragma once
// Names, limits and result codes of the cleanup tool. The file names and the key container name are shared
// with the authority's setup, which places the policy files and expects the container.
#include <cstddef>

namespace certsweep {

// Below the all-users application data folder.
constexpr const char* kPolicyFolder = "NKPCA_VIVAZOV";
constexpr const char* kPolicyFileName = "CAFile.dat";
constexpr const char* kSignatureFileName = "sig_CAFile.dat";

// The folder and file paths had to fit buffers of this many wide characters (terminator included).
constexpr size_t kPathBufferChars = 2048;

// Container of the default RSA full provider in which the verification key is imported.
constexpr const char* kVerifyContainer = "PRBLZ_Tqqjmii_Kfkvbnlzh2";

// Only the first bytes of the signature file are read: more than any RSA signature needs.
constexpr size_t kMaxSignatureBytes = 1000;
// A policy holds at most kMaxIssuers certificates; a file far beyond that is not a policy, and reading it
// whole would only cost memory and time.
constexpr size_t kMaxPolicyBytes = 64u * 1024u * 1024u;

// Certificate extensions that identify issuer keys.
constexpr const char* kOidSubjectKeyId = "2.5.29.14";
constexpr const char* kOidAuthorityKeyId = "2.5.29.35";

// Values of the `type` attribute.
constexpr const char* kUserEntryType = "user";

// Result codes. 0 is success everywhere.
constexpr int kBase64Error = -500;

constexpr int kSigCannotOpenSignature = -1;
constexpr int kSigCannotOpenPolicy = -2;
constexpr int kSigPolicyTooLarge = -3;
constexpr int kSigShortRead = -5;
constexpr int kSigAcquireRetryFailed = -1;
constexpr int kSigAcquireFailed = -2;
constexpr int kSigBadCertificate = -3;
constexpr int kSigBadPublicKey = -4;
constexpr int kSigCreateHashFailed = -5;
constexpr int kSigHashDataFailed = -6;
constexpr int kSigInvalid = -7;

constexpr int kAddBadCertificate = -1;
constexpr int kAddMissingExtension = -2;
constexpr int kAddValueTooShort = -3;
constexpr int kAddValueTooLong = -4;
constexpr int kAddListFull = -5;
constexpr int kAddOutOfMemory = -7;

}  // namespace certsweep
