#include "StoreSweeper.h"

#include "SweepConstants.h"
#include "plat/cert.h"

namespace certsweep {
namespace {

constexpr const char* kPersonalStore = "MY";
constexpr const char* kMicrosoftMark = "Microsoft";

// Only certificates registered with a named provider other than Microsoft's are the client's. A
// registration without a provider name means the type's default provider, a Microsoft one on Windows, so
// such a certificate stays as well.
bool heldByForeignProvider(const plat::StoredCert& entry) {
    if (!entry.keyProv) return false;
    const std::string& provider = entry.keyProv->providerName;
    return !provider.empty() && provider.find(kMicrosoftMark) == std::string::npos;
}

}  // namespace

int StoreSweeper::sweep() const {
    plat::CertStore store;
    // A store that was never made holds nothing to remove; opening it must not make one.
    if (plat::CertStore::open(plat::StoreLocation::CurrentUser, kPersonalStore, true, store) != plat::kOk) return -1;
    for (const plat::StoredCert& entry : store.enumerate()) {
        if (!entry.cert || !heldByForeignProvider(entry)) continue;
        if (!issuers_.empty() && !issuers_.passes(entry.cert->findExtension(kOidAuthorityKeyId))) continue;
        if (store.remove(*entry.cert) != plat::kOk) return -1;
    }
    return 0;
}

}  // namespace certsweep
