#pragma once
// The device manager's steps and the status codes it records for them.
namespace bean {

constexpr int kStepLoadDevice = 1;
constexpr int kStepReadCertificates = 2;
constexpr int kStepFillNames = 3;
constexpr int kStepRegister = 4;
constexpr int kStepUnregister = 5;

// Every step: 0 done, 1 failed.
constexpr int kStepOk = 0;
constexpr int kStepFailed = 1;

// Outcomes of loadDevice besides kStepFailed.
constexpr int kLoadSameKey = 10;     // the key that was loaded is still there
constexpr int kLoadNoKey = 11;       // no key, and none was loaded before
constexpr int kLoadNewKey = 12;      // a key that was not loaded before is now loaded
constexpr int kLoadKeyRemoved = 13;  // the key that was loaded has been pulled out

}  // namespace bean
