#pragma once
// A device manager on virtual keys in a fresh system root, and one load run as the load task makes it.
#include <string>
#include <vector>

#include "KeyFixture.h"
#include "bean/AppTask.h"
#include "plat/cert.h"

namespace beankeys {

class DeviceManagerFixture : public zelktest::KeyFixture {
protected:
    // loadDevice, then for a new key: read, names and registration inside a DeviceScope; for a key that is
    // gone: unregister and reset. Always releases the block. False when a step raised.
    bool loadRun();
    // The personal store as the system lists it.
    std::vector<plat::StoredCert> myStore();
    // Friendly names of the personal store, in store order.
    std::vector<std::string> myFriendlyNames();
    // Kinds of the current device's certificates in reading order.
    std::vector<int> kinds();
    void fault(const std::string& key, const char* call, int code, int times = -1);
    // A key with a certificate set, common name and trust identifier, plugged in.
    void makeKey(const std::string& name, vkey::CertSet certs, const std::string& cn = "",
                 const std::string& trustId = "", int deviceType = 1);

    AppTask task_;
};

}  // namespace beankeys
