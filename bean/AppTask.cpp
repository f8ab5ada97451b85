#include "bean/AppTask.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "bean/CHCryptProv.h"
#include "bean/CertHelper.h"
#include "bean/CertKinds.h"
#include "bean/CertRegistration.h"
#include "bean/DeviceSteps.h"
#include "bean/zelk_api_cpp.h"
#include "tessel/ByteBuffer.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

namespace {

constexpr const char* kCnKey = "CN";
constexpr size_t kNoMediumIdMarkLength = 5;  // "NO_SN" at the start of the medium identifier file

// The order the kinds are named, registered and taken out in: RSA signing before encryption.
constexpr int kRsaKindOrder[] = {bean::kKindSignRsa1024, bean::kKindEncRsa1024, bean::kKindSignRsa2048,
                                 bean::kKindEncRsa2048};
constexpr int kAllKindOrder[] = {bean::kKindSignRsa1024, bean::kKindEncRsa1024, bean::kKindSignRsa2048,
                                 bean::kKindEncRsa2048,  bean::kKindSignSm2,    bean::kKindEncSm2};

// The length of the public-key text that tells the key algorithm.
constexpr size_t kSm2KeyTextLength = 130;
constexpr size_t kRsa1024KeyTextLength = 280;

// The message goes out as data: it may hold '%' from a name or a path.
void logFailure(const XException& e) {
    tessel::tracePrintConsole("%s", e.message().c_str());
    tessel::traceLogWriteRaw("%s", e.message().c_str());
}

struct LabelRead {
    int label;
    int signingKind;  // the kind for RSA-1024, SM2 and RSA-2048 below is decided from the key text
    bool decideKind;
    bool signing;
};

int decidedKind(size_t keyTextLength, bool signing) {
    if (keyTextLength == kSm2KeyTextLength) return signing ? bean::kKindSignSm2 : bean::kKindEncSm2;
    if (keyTextLength == kRsa1024KeyTextLength) return signing ? bean::kKindSignRsa1024 : bean::kKindEncRsa1024;
    return signing ? bean::kKindSignRsa2048 : bean::kKindEncRsa2048;
}

}  // namespace

AppTask::AppTask() = default;
AppTask::~AppTask() = default;

int AppTask::stepStatus(int step) {
    std::lock_guard<std::mutex> guard(mutex_);
    return statuses_[step];
}

int AppTask::statusOf(int step) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = statuses_.find(step);
    return it == statuses_.end() ? 0 : it->second;
}

void AppTask::setStatus(int step, int code) {
    std::lock_guard<std::mutex> guard(mutex_);
    statuses_[step] = code;
}

DevicePtr AppTask::currentDevice() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return device_;
}

DevicePtr AppTask::loadingDevice() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return loading_;
}

void AppTask::setDevices(DevicePtr current, DevicePtr loading) {
    DevicePtr oldCurrent;
    DevicePtr oldLoading;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        oldCurrent = std::move(device_);
        oldLoading = std::move(loading_);
        device_ = std::move(current);
        loading_ = std::move(loading);
        if (!device_) trustId_.clear();
    }
    // The old devices (and their certificate contexts) go outside the lock.
}

std::string AppTask::trustId() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return trustId_;
}

bool AppTask::reloadCurrentDevice() {
    const DevicePtr current = currentDevice();
    if (!current) return false;
    auto fresh = std::make_shared<Device>(current->devType(), current->keyId());
    fresh->setNames(current->displayName(), current->mediumId());
    loadingTrustId_.clear();
    std::lock_guard<std::mutex> guard(mutex_);
    loading_ = std::move(fresh);
    return true;
}

void AppTask::publishDevice() {
    DevicePtr old;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!loading_) return;
        old = std::move(device_);
        device_ = std::move(loading_);
        trustId_ = loadingTrustId_;
    }
}

void AppTask::loadDevice() {
    try {
        int keyState = bean::kKeyStateNone;
        int devType = -1;
        std::string keyId;
        std::string keyName;
        {
            std::lock_guard<std::mutex> guard(holderMutex_);
            keyState = holder_.acquireDevice();
            devType = holder_.devType();
            keyId = holder_.keyId();
            keyName = holder_.keyName();
        }
        if (keyState == bean::kKeyStatePresent) {
            DevicePtr current = currentDevice();
            if (current && current->keyId() == keyId && !loadingDevice()) {
                setStatus(bean::kStepLoadDevice, bean::kLoadSameKey);
                return;
            }
            // Another key, or a load of this one that was cut short: what it registered goes first.
            if (current || loadingDevice()) unregisterCertificates();

            auto device = std::make_shared<Device>(devType, keyId);
            // The previous key is gone from here on, and so is its trust identifier; should the new key's
            // medium identifier not be readable, no half-made device stays behind, so the next load tries
            // the key again instead of taking it for the same key.
            setDevices(nullptr, nullptr);
            loadingTrustId_.clear();
            {
                DeviceScope scope(device->devType());
                tessel::ByteBuffer data(bean::kUserDataFileSize);
                if (device->devType() != bean::kDeviceTypeNoMediumId) {
                    zelk_api_cpp::readUserDataFile(bean::kUserDataFileMediumId, data);
                }
                const std::string_view bytes = data.view();
                if (bytes.empty() || bytes.substr(0, kNoMediumIdMarkLength) == Device::kNoMediumId) {
                    device->setNames(keyName, Device::kNoMediumId);
                } else {
                    const std::string mediumId(bytes.data(), strnlen(bytes.data(), bytes.size()));
                    device->setNames(keyName + " [" + mediumId + "]", mediumId);
                }
            }
            setDevices(nullptr, std::move(device));
            setStatus(bean::kStepLoadDevice, bean::kLoadNewKey);
        } else if (keyState == bean::kKeyStateNone) {
            const int previous = statusOf(bean::kStepLoadDevice);
            const bool wasLoaded = previous == bean::kLoadNewKey || previous == bean::kLoadSameKey;
            setStatus(bean::kStepLoadDevice, wasLoaded ? bean::kLoadKeyRemoved : bean::kLoadNoKey);
        }
        // Any other key state: the library asked to change nothing.
    } catch (const XException& e) {
        logFailure(e);
        setStatus(bean::kStepLoadDevice, bean::kStepFailed);
        throw;
    }
}

bool AppTask::readCertificates() {
    const DevicePtr device = loadingDevice();
    if (!device) {
        setStatus(bean::kStepReadCertificates, bean::kStepFailed);
        return false;
    }
    const LabelRead mainPair[] = {{bean::kLabelSigning, bean::kKindSignRsa1024, true, true},
                                  {bean::kLabelEncryption, bean::kKindEncRsa1024, true, false}};
    const LabelRead sm2Pair[] = {{bean::kLabelSm2Signing, bean::kKindSignSm2, false, true},
                                 {bean::kLabelSm2Encryption, bean::kKindEncSm2, false, false}};
    int count = 0;
    bool mainPairIsSm2 = false;
    auto readOne = [&](const LabelRead& read) {
        try {
            auto cert = std::make_shared<Cert>(read.signingKind);
            zelk_api_cpp::readLabel(read.label, cert->der());
            if (read.decideKind) {
                const size_t keyText = zelk_api_cpp::certificateInfo(cert->der(), bean::kCertInfoPublicKey).size();
                cert->setKind(decidedKind(keyText, read.signing));
                if (bean::isSm2Kind(cert->kind())) mainPairIsSm2 = true;
            }
            // Added before its context is made: a certificate the system cannot parse still shows on the key.
            device->addCert(cert);
            cert->createContext();
            cert->updateValidity();
            setStatus(bean::kStepReadCertificates, bean::kStepOk);
            ++count;
        } catch (const XException& e) {
            logFailure(e);
            setStatus(bean::kStepReadCertificates, bean::kStepFailed);
        }
    };
    for (const auto& read : mainPair) readOne(read);
    if (!mainPairIsSm2) {
        for (const auto& read : sm2Pair) readOne(read);
    }
    setStatus(bean::kStepReadCertificates, count > 0 ? bean::kStepOk : bean::kStepFailed);
    return count > 0;
}

void AppTask::forEachCertificate(const DevicePtr& device, int step, const std::function<void(Cert&)>& action) {
    if (!device) return;
    for (int kind : kAllKindOrder) {
        const CertPtr cert = device->findCert(kind);
        if (!cert) continue;
        try {
            action(*cert);
            setStatus(step, bean::kStepOk);
        } catch (const XException& e) {
            logFailure(e);
            setStatus(step, bean::kStepFailed);
        }
    }
}

void AppTask::fillCertificateNames() {
    forEachCertificate(loadingDevice(), bean::kStepFillNames, [this](Cert& cert) {
        std::string cn;
        bean::dnField(zelk_util_helper::certSubject(cert.context().get()), kCnKey, cn);
        cert.setSubjectCN(cn);
        bean::dnField(zelk_util_helper::certIssuer(cert.context().get()), kCnKey, cn);
        cert.setIssuerCN(cn);
        cert.setTrustId(cert.readTrustId());
        // The key's trust identifier is that of its first certificate that carries one.
        if (loadingTrustId_.empty()) loadingTrustId_ = cert.trustId();
        cert.setCertInfo3(zelk_api_cpp::certificateInfo(cert.der(), bean::kCertInfoSerial));
    });
}

void AppTask::registerCertificates() {
    const DevicePtr device = loadingDevice();
    if (!device) return;
    // Nothing of an SM2 key is registered: the vendor's RSA provider has no use for it.
    if (device->findCert(bean::kKindEncSm2) || device->findCert(bean::kKindSignSm2)) return;

    if (providerPresent()) {
        // Opening the signing container first wakes the provider up for the key; a key that is slow to
        // answer gets one more chance. Registration goes on either way.
        CHCryptProv prov;
        const auto acquire = [&] {
            return plat::CryptProv::acquire(bean::kSigningContainer, bean::kVendorProvider, plat::kProvRsaFull, 0,
                                            prov.fill());
        };
        if (acquire() != plat::kOk) {
            prov.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(bean::kProviderRetryDelayMs));
            acquire();
        }
        prov.release();
    }

    const std::u16string provider = bean::kVendorProviderW;
    // One certificate that could not be registered is reported even when a later one could: the user has
    // to hear that the key is only half usable.
    bool anyFailed = false;
    for (int kind : kRsaKindOrder) {
        const CertPtr cert = device->findCert(kind);
        if (!cert) continue;
        try {
            zelk_util_helper::registerCert(cert->context().get(), kind, bean::friendlyName(*cert), provider);
        } catch (const XException& e) {
            logFailure(e);
            anyFailed = true;
        }
        setStatus(bean::kStepRegister, anyFailed ? bean::kStepFailed : bean::kStepOk);
    }
}

void AppTask::unregisterCertificates() {
    DevicePtr current;
    DevicePtr loading;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        current = device_;
        loading = loading_;
    }
    // An SM2 key's certificates were never registered: their removal fails and is logged like any other.
    const auto unregister = [](Cert& cert) {
        zelk_util_helper::unregisterCert(cert.context().get(), bean::kPersonalStore);
    };
    forEachCertificate(current, bean::kStepUnregister, unregister);
    if (loading != current) forEachCertificate(loading, bean::kStepUnregister, unregister);
}

void AppTask::releaseDevice() {
    std::lock_guard<std::mutex> guard(holderMutex_);
    holder_.releaseDevice();
}

void AppTask::resetDevice() {
    releaseDevice();
    setDevices(nullptr, nullptr);
}
