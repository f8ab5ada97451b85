#pragma once
// A fresh system root with the current user's personal store open, filled by the test with certificates that
// name their issuer by authority key identifier and sit with or without a key provider link; afterwards the
// test asks which of them are left, by name.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TempSysRoot.h"
#include "TestKeys.h"
#include "plat/cert.h"

namespace zelktest {

// The current user's personal store as it stands now: empty while it cannot be opened (a client that has not
// made it yet).
std::vector<plat::StoredCert> personalStore();
// Waits until the personal store holds n certificates.
bool waitPersonalStore(size_t n, int timeoutMs);

class PersonalStoreFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Adds a certificate named cn with the given authority key identifier and key provider (nullopt: no key
    // provider information at all). Serials count the certificates named so far, so no two named ones match.
    void add(const std::string& cn, std::optional<std::string> aki, std::optional<std::string> provider);
    // The names of the certificates still in the store.
    std::set<std::string> remaining() const;

    TempSysRoot root_;
    Pkey key_;
    plat::CertStore store_;
    std::map<std::string, std::string> names_;  // thumbprint -> name
};

}  // namespace zelktest
