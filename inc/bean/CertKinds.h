#pragma once
// The six kinds of certificate a key can hold and the names the user sees for them.
namespace bean {

constexpr int kKindEncRsa1024 = 1;
constexpr int kKindSignRsa1024 = 2;
constexpr int kKindEncRsa2048 = 3;
constexpr int kKindSignRsa2048 = 4;
constexpr int kKindEncSm2 = 5;
constexpr int kKindSignSm2 = 6;

// Validity states of a certificate.
constexpr int kValidityUnknown = -1;
constexpr int kValidityValid = 0;
constexpr int kValidityNotYet = 1;
constexpr int kValidityExpired = 2;

// "签名证书-2048" and the like (UTF-8); empty for a number that is not a kind.
const char* certKindName(int kind);

inline bool isSm2Kind(int kind) {
    return kind == kKindEncSm2 || kind == kKindSignSm2;
}

}  // namespace bean
