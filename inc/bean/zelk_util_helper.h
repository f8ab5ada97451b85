#pragma once
// Wrapper over the key vendor's utility library: finds the plugged key, reads names from certificates and
// registers key certificates. A failure code becomes an XException (module "zelk_util") that carries it.
#include <string>

#include "bean/KeyLibraryConstants.h"
#include "zelk_util.h"

// The key information block of the plugged key while it is held.
class DeviceHolder {
public:
    explicit DeviceHolder(bool releaseOnDestruction);
    ~DeviceHolder();
    DeviceHolder(const DeviceHolder&) = delete;
    DeviceHolder& operator=(const DeviceHolder&) = delete;

    // AU_AcquireDevice: 0 → key state present, -2 → none, -14 → no change; any other result raises
    // "AU_AcquireDevice". A block already held is handed back when a new one replaces it.
    int acquireDevice();
    // AU_ReleaseDevice with the current block (possibly null), which is then null. The library's result.
    int releaseDevice();

    int keyState() const { return keyState_; }
    const AU_DEVICE_INFO* block() const { return block_; }
    // Fields of the block; -1 and empty texts when none is held.
    int devType() const;
    std::string keyId() const;
    std::string keyName() const;

private:
    AU_DEVICE_INFO* block_ = nullptr;
    int keyState_ = bean::kKeyStateNone;
    bool releaseOnDestruction_;
};

namespace zelk_util_helper {

// Subject and issuer names as the library gives them (GBK).
std::string certSubject(ZELK_CERT_CONTEXT context);
std::string certIssuer(ZELK_CERT_CONTEXT context);

// Places the certificate in "MY" with the friendly name, linked to the key's container in that provider.
void registerCert(ZELK_CERT_CONTEXT context, int kind, const std::u16string& friendlyName,
                  const std::u16string& provider);
void unregisterCert(ZELK_CERT_CONTEXT context, const std::string& storeName);

}  // namespace zelk_util_helper
