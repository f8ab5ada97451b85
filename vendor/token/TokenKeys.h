#pragma once
// Real keys: PKCS#11 tokens that hold a certificate together with its key. A token counts as a key while it is
// present; the two vendor libraries treat it as they treat a plugged virtual key.
//
// A certificate belongs to the key when the token holds a private key with the same CKA_ID, or, for tokens that
// hide private objects until login, the public key with that CKA_ID. The signing certificate is the first such
// certificate whose key usage has digitalSignature or nonRepudiation (no key usage extension: any use); the
// encryption certificate the first other one with keyEncipherment or keyAgreement.
//
// Results are the vendor libraries' codes (keyimage/Codes.h). Every PKCS#11 call's result is checked: a token
// that is gone answers kDeviceRemoved, anything unexpected kTokenFailure.
#include <string>
#include <string_view>
#include <vector>

namespace vtoken {

// Tokens are found again by serial and label, since slot numbers may change when the module is initialised
// again (p11-kit's proxy numbers them afresh).
struct TokenRef {
    std::string serial;  // UTF-8, trailing blanks removed
    std::string label;

    bool operator==(const TokenRef& o) const { return serial == o.serial && label == o.label; }
};

enum class Usage { Signing, Encryption };

struct TokenCert {
    std::string id;   // CKA_ID bytes
    std::string der;  // CKA_VALUE
    bool signing = false;
    bool encryption = false;
};

struct TokenKey {
    TokenRef ref;
    std::vector<TokenCert> certs;  // the certificates with their key, in the token's order
};

// The tokens present now that are keys, in slot order. Empty when no module is loaded.
std::vector<TokenKey> presentKeys();

// kOk while the token is present, kDeviceRemoved otherwise.
int checkPresent(const TokenRef& token);

// The certificate of that usage (kLabelNotFound when the key has none).
int readCertificate(const TokenRef& token, Usage usage, std::string& der);

// The key container of the key's certificate with these DER bytes: the upper-case hex of its CKA_ID
// (kBadParameter when the certificate is not one of the key's).
int containerOf(const TokenRef& token, std::string_view der, std::string& container);

// Changes the user PIN: C_Login with the old PIN, then C_SetPIN. A wrong old PIN answers 1 when the token says it
// is the final try, kPinLocked when it is locked now, and kPinWrongNoCount when the token does not tell how many
// tries are left; a new PIN the token refuses answers kPinRule; a token gone kDeviceRemoved.
int changePin(const TokenRef& token, std::string_view oldPin, std::string_view newPin);

}  // namespace vtoken
