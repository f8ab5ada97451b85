/*
 * Runs one load cycle through the fixture's AppTask and gives the tests views of what it left
 * behind: the current user's MY store, its friendly names, and the kinds of the current device's
 * certificates. Keys and their faults are set up through the KeyFixture base, either by filling a
 * KeyRequest or by editing a key's image.
 */
#include "DeviceManagerFixture.h"

#include "bean/DeviceSteps.h"
#include "bean/zelk_api_cpp.h"
#include "tessel/XException.h"

namespace beankeys {

bool DeviceManagerFixture::loadRun() {
    bool ok = true;
    // Any XException from the steps lands in the catch, so publishing and releasing below still
    // run and the caller only sees false.
    try {
        task_.loadDevice();
        const int s = task_.stepStatus(bean::kStepLoadDevice);
        DevicePtr device = task_.loadingDevice();
        // Only a new key with a device object is read and registered. kLoadSameKey falls through
        // both branches, which is why a key seen again is not read anew.
        if (s == bean::kLoadNewKey && device) {
            device->setLoaded(1);
            // The scope is built from the device type and lives across reading, naming and
            // registering. It ends before publishDevice.
            DeviceScope scope(device->devType());
            // Naming and registration follow only a read that returned true.
            if (task_.readCertificates()) {
                task_.fillCertificateNames();
                task_.registerCertificates();
            }
        } else if (s == bean::kLoadKeyRemoved || s == bean::kLoadNoKey) {
            task_.unregisterCertificates();
            task_.resetDevice();
        }
    } catch (const XException&) {
        ok = false;
    }
    task_.publishDevice();
    task_.releaseDevice();
    return ok;
}

std::vector<plat::StoredCert> DeviceManagerFixture::myStore() {
    plat::CertStore store;
    EXPECT_EQ(plat::kOk, plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, store));
    return store.enumerate();
}

std::vector<std::string> DeviceManagerFixture::myFriendlyNames() {
    std::vector<std::string> names;
    // An entry with no friendly name shows as "-", so the list keeps one element per store entry.
    for (const auto& entry : myStore()) names.push_back(entry.friendlyName.value_or("-"));
    return names;
}

std::vector<int> DeviceManagerFixture::kinds() {
    std::vector<int> out;
    if (DevicePtr device = task_.currentDevice()) {
        for (const auto& cert : device->certs()) out.push_back(cert->kind());
    }
    return out;
}

void DeviceManagerFixture::fault(const std::string& key, const char* call, int code, int times) {
    // Assigning into the map replaces any earlier fault set for the same call on that key.
    editImage(key, [&](vkey::KeyImage& img) { img.faults[call] = {code, 0, times}; });
}

void DeviceManagerFixture::makeKey(const std::string& name, vkey::CertSet certs, const std::string& cn,
                                   const std::string& trustId, int deviceType) {
    vkey::KeyRequest request;
    request.name = name;
    request.certs = certs;
    request.commonName = cn;
    request.trustId = trustId;
    request.deviceType = deviceType;
    KeyFixture::makeKey(request);
}

}  // namespace beankeys
