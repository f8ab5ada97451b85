/*
 * Opens the current user's personal store in the fixture's root and adds self-named certificates,
 * all on one shared key. Each certificate's name is remembered by its SHA-1 thumbprint, so
 * remaining() can map whatever is left back to names.
 */
#include "PersonalStoreFixture.h"

#include "ProcessRunner.h"
#include "TestCerts.h"

namespace zelktest {

std::vector<plat::StoredCert> personalStore() {
    plat::CertStore store;
    if (plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, store) != plat::kOk) return {};
    return store.enumerate();
}

// The store is reopened on every poll (every 20 ms through waitFor), so changes made by another
// process are seen; a store that cannot be opened counts as 0.
bool waitPersonalStore(size_t n, int timeoutMs) {
    return waitFor([n] { return personalStore().size() == n; }, timeoutMs);
}

void PersonalStoreFixture::SetUp() {
    key_ = rsaKey();
    ASSERT_EQ(plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, store_), plat::kOk);
}

void PersonalStoreFixture::add(const std::string& cn, std::optional<std::string> aki,
                               std::optional<std::string> provider) {
    IdCertSpec spec;
    spec.commonName = cn;
    // The serial is one more than the number of names recorded so far: the first add gets 1 and
    // the second gets 2.
    spec.serial = static_cast<long>(names_.size()) + 1;
    spec.authorityKeyId = std::move(aki);
    plat::CertContextPtr cert;
    ASSERT_EQ(plat::CertContext::create(makeIdCert(spec, key_.get(), key_.get()), cert), plat::kOk);
    plat::KeyProvInfo info;
    info.container = cn;
    if (provider) info.providerName = *provider;
    // Without a provider the certificate goes in with no key provider record at all; with one, its
    // container is named after cn.
    ASSERT_EQ(store_.add(cert, plat::AddDisposition::Always, provider ? &info : nullptr), plat::kOk);
    names_[cert->sha1()] = cn;
}

std::set<std::string> PersonalStoreFixture::remaining() const {
    std::set<std::string> out;
    // at() throws std::out_of_range for a thumbprint this fixture never added, so a certificate
    // put in by someone else surfaces as an exception rather than as a missing name.
    for (const auto& entry : store_.enumerate()) out.insert(names_.at(entry.cert->sha1()));
    return out;
}

}  // namespace zelktest
