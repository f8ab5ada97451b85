#include "bean/CertRegistration.h"

#include <QString>

#include "bean/CHCryptProv.h"
#include "bean/CertKinds.h"
#include "plat/text.h"
#include "tessel/TraceLog.h"

namespace bean {

std::u16string friendlyName(const Cert& cert) {
    const std::string name = plat::gbkToUtf8(cert.subjectCN()) + "(" + certKindName(cert.kind()) + ")";
    return QString::fromUtf8(name.data(), static_cast<int>(name.size())).toStdU16String();
}

bool probeVendorProvider() {
    CHCryptProv prov;
    const plat::ErrorCode rc =
        plat::CryptProv::acquire("", kVendorProvider, plat::kProvRsaFull, plat::kCryptVerifyContext, prov.fill());
    prov.release();
    if (rc == plat::kNteProvTypeNoMatch || rc == plat::kNteKeysetNotDef) {
        TLOG_ERROR("CryptAcquireContext %d", static_cast<int>(rc));
        return false;
    }
    return true;
}

int removeKeyLinkedCerts() {
    plat::CertStore store;
    if (plat::CertStore::open(plat::StoreLocation::CurrentUser, kPersonalStore, false, store) != plat::kOk) return -1;
    for (const plat::StoredCert& entry : store.enumerate()) {
        // A certificate the user put there without a key (an imported one) is none of ours: it must not stop
        // the sweep, or every key registration after it would stay behind.
        if (!entry.cert || !entry.keyProv) continue;
        if (entry.keyProv->providerName != kVendorProvider) continue;
        if (store.remove(*entry.cert) != plat::kOk) return -1;
    }
    return 0;
}

}  // namespace bean
