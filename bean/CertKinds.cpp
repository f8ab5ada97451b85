/*
 * Maps each certificate kind constant to a display label naming encryption or signing and the RSA
 * size or SM2; any other kind gives an empty string.
 */
#include "bean/CertKinds.h"

namespace bean {

const char* certKindName(int kind) {
    switch (kind) {
        case kKindEncRsa1024:
            return "加密证书-1024";
        case kKindSignRsa1024:
            return "签名证书-1024";
        case kKindEncRsa2048:
            return "加密证书-2048";
        case kKindSignRsa2048:
            return "签名证书-2048";
        case kKindEncSm2:
            return "加密证书-SM2";
        case kKindSignSm2:
            return "签名证书-SM2";
        default:
            return "";
    }
}

}  // namespace bean
