#pragma once
// The PKCS#11 module that real keys are read through: loaded once per process (both vendor libraries share
// this one copy), named by HKLM\SOFTWARE\Zelk\keyMiddleware\Pkcs11Module, p11-kit's proxy when the value is
// missing, turned off by an empty value.
//
// Calls run under a shared lock (ModuleCall); refresh() takes it exclusively to finalise and initialise the
// module again, because some modules (SoftHSM2 among them) only find tokens added by other processes when
// they are initialised. A module that another user in the process finalised answers
// CKR_CRYPTOKI_NOT_INITIALIZED: ModuleCall::reinitialize() lets a caller recover from that once.
#include <p11-kit/pkcs11.h>

#include <shared_mutex>
#include <string>

namespace vtoken {

constexpr const char* kSettingsKey = "SOFTWARE\\Zelk\\keyMiddleware";
constexpr const char* kDeviceTypeValue = "Pkcs11DeviceType";
constexpr int kDefaultDeviceType = 1;

// The module path the setting names now (plat/keymodule.h): p11-kit's proxy when missing, empty when turned off.
std::string configuredModule();
// The device type real keys report (HKLM ...\Pkcs11DeviceType, a DWORD), kDefaultDeviceType when missing.
int configuredDeviceType();

// Reads the setting again, loads the module it names (unloading another one) and initialises it afresh, so
// that the next calls see the tokens present now. A module that cannot be loaded or initialised leaves no
// module: calls then see no tokens. Waits for calls in progress.
void refresh();

// Holds the shared lock for the length of a sequence of calls. functions() is null when no module is loaded
// (none configured, or it failed to load): then there are no tokens.
class ModuleCall {
public:
    ModuleCall();
    ~ModuleCall();
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;

    CK_FUNCTION_LIST* functions() const;
    // After a call answered CKR_CRYPTOKI_NOT_INITIALIZED: initialise the module again (without finalising it,
    // since someone else already did). True when the module is usable again.
    bool reinitialize();

private:
    std::shared_lock<std::shared_mutex> lock_;
};

}  // namespace vtoken
