#pragma once
// Values the client passes to the two key libraries and the states it reads back.
namespace bean {

// Key state of a DeviceHolder after acquireDevice.
constexpr int kKeyStateNone = 0;      // no key plugged in
constexpr int kKeyStatePresent = 2;   // a key is present and the block is valid
constexpr int kKeyStateNoChange = 3;  // the library asked the client to change nothing

// Results of AU_AcquireDevice that are not failures.
constexpr int kAcquireNoKey = -2;
constexpr int kAcquireNoChange = -14;

// The type GetLableInfo leaves for rows without one; callers preset it.
constexpr int kLabelTypePreset = 3;
constexpr int kLabelNameField = 32;

// Label numbers the device manager reads.
constexpr int kLabelEncryption = 1;
constexpr int kLabelSigning = 3;
constexpr int kLabelSm2Encryption = 11;
constexpr int kLabelSm2Signing = 12;

// Areas the wrappers hand to the libraries.
constexpr int kLabelArea = 8192;
constexpr int kCertInfoArea = 4096;
constexpr int kOidValueArea = 32;
constexpr int kNameArea = 512;

// Arguments of the library calls.
constexpr int kUserDataFileMediumId = 0xFFEA;
constexpr int kUserDataFileSize = 1024;
constexpr int kUserDataRead = 1;
constexpr int kUserDataOffset = 0;
constexpr int kOidValueContent = 2;
constexpr int kOidReserved = 0;
constexpr int kPinTypeUser = 2;
constexpr int kCertInfoPublicKey = 8;
constexpr int kCertInfoSerial = 3;
constexpr int kDeviceTypeNoMediumId = 15;

}  // namespace bean
