/*
 * Describes one key device by type and key id and holds its certificates in a list guarded by
 * certsMutex_. Adding, finding and copying all lock that mutex, so certificates can be added while
 * other threads read them.
 */
#include "bean/Device.h"

Device::Device(int devType, const std::string& keyId) : devType_(devType), keyId_(keyId) {}

void Device::setNames(const std::string& displayName, const std::string& mediumId) {
    displayName_ = displayName;
    mediumId_ = mediumId;
}

// Returns the first certificate of that kind, because addCert does not refuse duplicate kinds.
CertPtr Device::findCert(int kind) const {
    std::lock_guard<std::mutex> guard(certsMutex_);
    for (const CertPtr& cert : certs_) {
        if (cert->kind() == kind) return cert;
    }
    return nullptr;
}

void Device::addCert(const CertPtr& cert) {
    if (!cert) return;
    std::lock_guard<std::mutex> guard(certsMutex_);
    certs_.push_back(cert);
}

std::vector<CertPtr> Device::certs() const {
    std::lock_guard<std::mutex> guard(certsMutex_);
    return certs_;
}
