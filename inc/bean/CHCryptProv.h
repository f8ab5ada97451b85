#pragma once
// Holds one provider context and releases it on every path.
#include <memory>

#include "plat/cert.h"

class CHCryptProv {
public:
    CHCryptProv() = default;
    virtual ~CHCryptProv();
    CHCryptProv(const CHCryptProv&) = delete;
    CHCryptProv& operator=(const CHCryptProv&) = delete;

    // The place an acquisition fills; a context already held is released first.
    std::unique_ptr<plat::CryptProv>& fill();
    void release();
    bool held() const { return prov_ != nullptr; }
    const plat::CryptProv* get() const { return prov_.get(); }

private:
    std::unique_ptr<plat::CryptProv> prov_;
};
