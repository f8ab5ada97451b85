/*
 * Wraps the AU device utility calls. DeviceHolder keeps the device information block from
 * AU_AcquireDevice, records a key state, and reads the type, id and name out of that block. The
 * free functions read subject and issuer names and register or unregister a certificate, throwing
 * XException on any nonzero code. Fixed char fields are cut at their first NUL, or taken whole
 * when they have none.
 */
#include "bean/zelk_util_helper.h"

#include <cstring>

#include "tessel/XException.h"

namespace {

std::string textOf(const char* area, size_t size) {
    const void* nul = std::memchr(area, '\0', size);
    return std::string(area, nul ? static_cast<size_t>(static_cast<const char*>(nul) - area) : size);
}

// Reinterprets the UTF-16 text as AU_WCHAR; the pointer is valid only while text is alive and
// unchanged.
const AU_WCHAR* wide(const std::u16string& text) {
    return reinterpret_cast<const AU_WCHAR*>(text.c_str());
}

}  // namespace

DeviceHolder::DeviceHolder(bool releaseOnDestruction) : releaseOnDestruction_(releaseOnDestruction) {}

// The block goes back to the library here only when the holder was built with
// releaseOnDestruction.
DeviceHolder::~DeviceHolder() {
    if (releaseOnDestruction_) AU_ReleaseDevice(block_);
}

int DeviceHolder::acquireDevice() {
    AU_DEVICE_INFO* fresh = nullptr;
    int rc = AU_AcquireDevice(&fresh);
    switch (rc) {
        case 0:
            // A block still held from an earlier acquisition would otherwise stay with the library for good.
            if (block_ && block_ != fresh) AU_ReleaseDevice(block_);
            block_ = fresh;
            keyState_ = bean::kKeyStatePresent;
            break;
        case bean::kAcquireNoKey:
            keyState_ = bean::kKeyStateNone;
            break;
        // The no-key and no-change results keep the previous block_, so devType and keyId still
        // describe the last device acquired.
        case bean::kAcquireNoChange:
            keyState_ = bean::kKeyStateNoChange;
            break;
        default:
            // Any other code throws with keyState_ unchanged.
            XTHROW(tessel::module::kZelkUtil, rc, "AU_AcquireDevice");
    }
    return keyState_;
}

int DeviceHolder::releaseDevice() {
    int rc = AU_ReleaseDevice(block_);
    // block_ is cleared whatever the release returns.
    block_ = nullptr;
    return rc;
}

int DeviceHolder::devType() const {
    // Returns -1 when no device block is held.
    return block_ ? block_->devType : -1;
}

std::string DeviceHolder::keyId() const {
    return block_ ? textOf(block_->keyId, sizeof block_->keyId) : "";
}

std::string DeviceHolder::keyName() const {
    return block_ ? textOf(block_->keyName, sizeof block_->keyName) : "";
}

namespace zelk_util_helper {

std::string certSubject(ZELK_CERT_CONTEXT context) {
    char area[bean::kNameArea] = {};
    int rc = AU_GetCertSubject(context, area, bean::kNameArea);
    if (rc != 0) XTHROW(tessel::module::kZelkUtil, rc, "AU_GetCertSubject");
    return textOf(area, sizeof area);
}

std::string certIssuer(ZELK_CERT_CONTEXT context) {
    char area[bean::kNameArea] = {};
    int rc = AU_GetCertIssuer(context, area, bean::kNameArea);
    if (rc != 0) XTHROW(tessel::module::kZelkUtil, rc, "AU_GetCertIssuer");
    return textOf(area, sizeof area);
}

void registerCert(ZELK_CERT_CONTEXT context, int kind, const std::u16string& friendlyName,
                  const std::u16string& provider) {
    int rc = AU_RegisterCert(context, kind, wide(friendlyName), wide(provider));
    if (rc != 0) XTHROW(tessel::module::kZelkUtil, rc, "AU_RegisterCert");
}

void unregisterCert(ZELK_CERT_CONTEXT context, const std::string& storeName) {
    int rc = AU_UnRegisterCert(context, storeName.c_str());
    if (rc != 0) XTHROW(tessel::module::kZelkUtil, rc, "AU_UnRegisterCert");
}

}  // namespace zelk_util_helper
