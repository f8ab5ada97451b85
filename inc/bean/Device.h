#pragma once
// The plugged-in key: its device type, identifiers, display name and the certificates read from it.
// The load thread adds certificates while the GUI thread may hold a copy of the pointer, so the list is
// guarded; the names are set before the device is handed out and do not change afterwards.
#include <QMetaType>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bean/Cert.h"

class Device {
public:
    // The medium identifier of a key that has none.
    static constexpr const char* kNoMediumId = "NO_SN";

    Device(int devType, const std::string& keyId);

    int devType() const { return devType_; }
    const std::string& keyId() const { return keyId_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& mediumId() const { return mediumId_; }
    // Set once, by the device manager, before the device becomes current.
    void setNames(const std::string& displayName, const std::string& mediumId);

    // The first certificate of that kind, or null.
    CertPtr findCert(int kind) const;
    void addCert(const CertPtr& cert);
    // The certificates in reading order.
    std::vector<CertPtr> certs() const;

    int loaded() const { return loaded_.load(); }
    void setLoaded(int loaded) { loaded_.store(loaded); }

private:
    int devType_;
    std::string keyId_;
    std::string displayName_;
    std::string mediumId_;
    mutable std::mutex certsMutex_;
    std::vector<CertPtr> certs_;
    std::atomic<int> loaded_{0};
};

using DevicePtr = std::shared_ptr<Device>;
Q_DECLARE_METATYPE(DevicePtr)
