/*
 * Owns one plat::CryptProv, which is released before each refill and on destruction.
 */
#include "bean/CHCryptProv.h"

CHCryptProv::~CHCryptProv() {
    release();
}

std::unique_ptr<plat::CryptProv>& CHCryptProv::fill() {
    release();
    return prov_;
}

void CHCryptProv::release() {
    prov_.reset();
}
