/*
 * Wraps one named mutex: create first releases and drops any mutex already held, then records
 * whether the name already existed, and a platform failure throws with its error code.
 */
#include "tessel/NamedMutexObject.h"

#include "tessel/XException.h"

namespace tessel {

void NamedMutexObject::create(const std::string& name) {
    releaseAndClose();
    bool existed = false;
    const plat::ErrorCode rc = plat::NamedMutex::create(name, true, mutex_, existed);
    if (rc != plat::kOk) XTHROW(module::kWinApi, static_cast<int32_t>(rc), "CreateMutex %s", name.c_str());
    existedAlready_ = existed;
}

void NamedMutexObject::release() {
    if (mutex_ && mutex_->owned()) mutex_->release();
}

void NamedMutexObject::releaseAndClose() {
    if (!mutex_) return;
    if (mutex_->owned()) mutex_->release();
    mutex_.reset();
}

}  // namespace tessel
