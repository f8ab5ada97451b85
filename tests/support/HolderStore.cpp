/*
 * Builds the data the personal store benchmarks use. holderCerts makes the certificates,
 * HolderStore pairs them with the personal store opened in its own fresh root, and the two link
 * helpers return fixed key provider records.
 */
#include "HolderStore.h"

#include <string>

#include "TestCerts.h"

namespace zelktest {

std::vector<plat::CertContextPtr> holderCerts(int count) {
    std::vector<plat::CertContextPtr> out;
    out.reserve(static_cast<size_t>(count));
    // One key serves every certificate, so only one RSA generation is paid for however large count
    // is; the certificates still differ by name and serial.
    const Pkey key = rsaKey(1024);
    for (int i = 0; i < count; ++i) {
        CertSpec spec;
        spec.cn = "Holder " + std::to_string(i);
        spec.serial = i + 1;
        spec.key = key.get();
        plat::CertContextPtr c;
        plat::CertContext::create(makeCert(spec), c);
        out.push_back(c);
    }
    return out;
}

// Members are built in declaration order, so root has already set $ZELK_SYSROOT before the body
// opens the store inside it.
HolderStore::HolderStore(int count) : certs(holderCerts(count)) {
    plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, store);
}

plat::KeyProvInfo vendorKeyLink() {
    return {"LAB_USERCERT_SIG", plat::kVendorProviderName, plat::kProvRsaFull, 0, 2};
}

plat::KeyProvInfo softwareKeyLink() {
    return {"PRBLZ", "Microsoft Enhanced Cryptographic Provider v1.0", plat::kProvRsaFull, 0, 1};
}

}  // namespace zelktest
