#pragma once
// What the store benchmarks fill a large personal store with: a fresh system root with the personal store
// open, many distinct certificates made quickly, and the two kinds of key provider link a personal store holds.
#include <vector>

#include "TempSysRoot.h"
#include "plat/cert.h"

namespace zelktest {

// `count` certificates "Holder 0", "Holder 1", ... with serials from 1, all on one RSA-1024 key.
std::vector<plat::CertContextPtr> holderCerts(int count);

// The link of a certificate whose key is on one of the vendor's keys (signature key).
plat::KeyProvInfo vendorKeyLink();
// The link of a certificate whose key a software provider holds (exchange key).
plat::KeyProvInfo softwareKeyLink();

// The personal store of a fresh system root, still empty, and `count` holder certificates to fill it with.
struct HolderStore {
    explicit HolderStore(int count);

    TempSysRoot root;
    plat::CertStore store;
    std::vector<plat::CertContextPtr> certs;
    plat::KeyProvInfo vendor = vendorKeyLink();
    plat::KeyProvInfo software = softwareKeyLink();
};

}  // namespace zelktest
