#pragma once
// Results shared by both vendor libraries; their C headers publish the same numbers under their own names.
namespace vkey {

constexpr int kOk = 0;
constexpr int kPinLocked = -1;
constexpr int kNoDevice = -2;
constexpr int kNotOpen = -100;
constexpr int kBadParameter = -101;
constexpr int kLabelNotFound = -102;
constexpr int kFileNotFound = -103;
constexpr int kBadCert = -104;
constexpr int kBadItem = -105;
constexpr int kNoExtension = -106;
constexpr int kDamaged = -107;
constexpr int kOutOfRange = -108;
constexpr int kBufferTooSmall = -109;
constexpr int kStoreFailure = -110;
constexpr int kNotInStore = -111;
constexpr int kTokenFailure = -112;
constexpr int kDeviceRemoved = -113;
constexpr int kPinRule = -303;
constexpr int kPinWrongNoCount = -304;

}  // namespace vkey
