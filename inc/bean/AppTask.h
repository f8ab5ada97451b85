#pragma once
// The device manager: the one owner of the plugged key and its Device. Its steps find the key, read its
// certificates, fill in their names, and register them in the user's personal store or take them out again;
// each step records its outcome in the step-status table (codes in bean/DeviceSteps.h).
//
// The steps run on the load thread, one run at a time. A key that step 1 finds new is filled in as the
// loading device, which only the load thread sees; publishDevice() at the end of the run makes it the
// current device. Readers on the GUI thread (the page, export, details, the PIN dialog) therefore only ever
// get a device whose certificates are complete, or none; currentDevice() and trustId() hand out whole
// values at any time.
#include <QObject>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "bean/Device.h"
#include "bean/zelk_util_helper.h"

class AppTask : public QObject {
public:
    AppTask();
    ~AppTask() override;

    // The status of a step; a step without one reads as 0 (and has one from then on).
    int stepStatus(int step);
    // The current key as readers see it: complete, or none.
    DevicePtr currentDevice() const;
    // The trust identifier of the current key (empty while it has none).
    std::string trustId() const;

    // The device the running load fills in: made by step 1 for a new key; null when this run found no new
    // key. Only for the load thread.
    DevicePtr loadingDevice() const;
    // For a reload of the key that is still current: a fresh loading device with the same identity, read
    // anew while the current one stays as it is. False when there is no current device.
    bool reloadCurrentDevice();
    // The end of a load run: the loading device, if any, becomes the current one, with its trust
    // identifier.
    void publishDevice();

    // Step 1: finds the key; a new key becomes the current Device with its medium identifier read. Raises
    // what it logged when the key library fails.
    void loadDevice();
    // Step 2, inside the caller's DeviceScope: reads the loading device's certificates; false when none
    // could be read.
    bool readCertificates();
    // Step 3: subject and issuer names, trust identifier and serial text of every certificate.
    void fillCertificateNames();
    // Step 4: registers the loading device's RSA certificates in "MY", linked to the vendor's provider; an
    // SM2 key registers nothing.
    void registerCertificates();
    // Step 5: takes the key's certificates out of "MY" (the current device's, and those of a loading device
    // whose run was cut short).
    void unregisterCertificates();

    // Hands the key information block back to the library.
    void releaseDevice();
    // releaseDevice, then no current (and no loading) device.
    void resetDevice();

    // Whether the vendor's provider is installed; the configuration's probe clears it.
    void setProviderPresent(bool present) { providerPresent_.store(present); }
    bool providerPresent() const { return providerPresent_.load(); }

private:
    // Runs the action on each certificate of the device, kinds in the order 2, 1, 4, 3, 6, 5. A failure is
    // logged and the next certificate is still handled; the step's status is that of the last one.
    void forEachCertificate(const DevicePtr& device, int step, const std::function<void(Cert&)>& action);
    void setStatus(int step, int code);
    int statusOf(int step) const;
    // Both devices, and the current trust identifier; the old devices go outside the lock.
    void setDevices(DevicePtr current, DevicePtr loading);

    mutable std::mutex mutex_;  // guards device_, loading_, statuses_ and trustId_
    DevicePtr device_;
    DevicePtr loading_;
    std::map<int, int> statuses_;
    std::string trustId_;
    std::string loadingTrustId_;  // only the load thread touches it
    // The key information block is handed back from the GUI thread too (reload, shutdown).
    std::mutex holderMutex_;
    DeviceHolder holder_{true};
    std::atomic<bool> providerPresent_{true};
};
