#pragma once
// The device manager: the one owner of the plugged key and its Device. Its steps find the key, read its
// certificates, fill in their names, and register them in the user's personal store or take them out again;
// each step records its outcome in the step-status table (codes in bean/DeviceSteps.h).
//
// The steps run on the load thread, one run at a time; the GUI thread reads the results once the run has
// reported its end. currentDevice() and trustId() may also be called during a run: they hand out whole
// values, never a half-replaced one.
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
    DevicePtr currentDevice() const;
    // The trust identifier of the current key (empty while it has none).
    std::string trustId() const;

    // Step 1: finds the key; a new key becomes the current Device with its medium identifier read. Raises
    // what it logged when the key library fails.
    void loadDevice();
    // Step 2, inside the caller's DeviceScope: reads the certificates; false when none could be read.
    bool readCertificates();
    // Step 3: subject and issuer names, trust identifier and serial text of every certificate.
    void fillCertificateNames();
    // Step 4: registers the RSA certificates in "MY", linked to the vendor's provider; an SM2 key registers
    // nothing.
    void registerCertificates();
    // Step 5: takes the current key's certificates out of "MY".
    void unregisterCertificates();

    // Hands the key information block back to the library.
    void releaseDevice();
    // releaseDevice, then no current device.
    void resetDevice();

    // Whether the vendor's provider is installed; the configuration's probe clears it.
    void setProviderPresent(bool present) { providerPresent_.store(present); }
    bool providerPresent() const { return providerPresent_.load(); }

private:
    // Runs the action on each certificate of the current key, kinds in the order 2, 1, 4, 3, 6, 5. A failure
    // is logged and the next certificate is still handled; the step's status is that of the last one.
    void forEachCertificate(int step, const std::function<void(Cert&)>& action);
    void setStatus(int step, int code);
    int statusOf(int step) const;
    void setCurrent(DevicePtr device);
    void setTrustId(const std::string& id);

    mutable std::mutex mutex_;  // guards device_, statuses_ and trustId_
    DevicePtr device_;
    std::map<int, int> statuses_;
    std::string trustId_;
    DeviceHolder holder_{true};
    std::atomic<bool> providerPresent_{true};
};
