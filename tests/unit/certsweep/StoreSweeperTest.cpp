/*
 * Tests StoreSweeper against a personal store set up by the fixture, where add takes a name, an
 * authority key identifier and a key provider name, and remaining returns the names left. A
 * certificate is removed only if its provider is named, the name does not contain Microsoft with
 * that exact case, and its authority key identifier passes the IssuerList. An empty list lets
 * every identifier pass.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "IssuerList.h"
#include "PersonalStoreFixture.h"
#include "StoreSweeper.h"
#include "TestCerts.h"
#include "plat/cert.h"

using certsweep::IssuerList;
using certsweep::StoreSweeper;

namespace {

// Any provider name containing Microsoft with this capital M is kept, whatever surrounds it.
constexpr const char* kMicrosoftProvider = "Microsoft Enhanced Cryptographic Provider v1.0";

class StoreSweeperTest : public zelktest::PersonalStoreFixture {};

TEST_F(StoreSweeperTest, OnlyCertificatesOfANamedForeignProviderGo) {
    const std::string id = zelktest::keyId("issuer");
    add("vendor", id, plat::kVendorProviderName);
    add("other vendor", id, "Other Token CSP");
    add("microsoft", id, kMicrosoftProvider);
    add("microsoft inside", id, "Acme (Microsoft compatible) CSP");
    add("lower-case microsoft", id, "microsoft look-alike CSP");
    add("no key provider information", id, std::nullopt);
    add("no provider name", id, "");
    IssuerList noFilter;
    // With an empty list only the provider name decides, and sweep reports 0.
    EXPECT_EQ(StoreSweeper(noFilter).sweep(), 0);
    EXPECT_EQ(remaining(), (std::set<std::string>{"microsoft", "microsoft inside", "no key provider information",
                                                  "no provider name"}));
}

TEST_F(StoreSweeperTest, ListedIssuersOnlyAndASecondSweepRemovesNothingMore) {
    IssuerList list;
    ASSERT_EQ(list.add(std::string("\x04\x14", 2) + zelktest::keyId("ca")), 0);
    ASSERT_EQ(list.add(std::string("\x30\x16\x80\x14", 4) + zelktest::keyId("user issuer")), 0);
    add("by ca", zelktest::keyId("ca"), plat::kVendorProviderName);
    add("by user issuer", zelktest::keyId("user issuer"), plat::kVendorProviderName);
    add("by other", zelktest::keyId("other"), plat::kVendorProviderName);
    add("no authority key id", std::nullopt, plat::kVendorProviderName);
    // The last 16 bytes of the ca identifier are too short to match, although they are part of a
    // listed value.
    add("short authority key id", zelktest::keyId("ca").substr(4), plat::kVendorProviderName);
    add("by ca in microsoft", zelktest::keyId("ca"), kMicrosoftProvider);
    const std::set<std::string> kept = {"by other", "no authority key id", "short authority key id",
                                        "by ca in microsoft"};
    EXPECT_EQ(StoreSweeper(list).sweep(), 0);
    EXPECT_EQ(remaining(), kept);
    // A second sweep over the swept store removes nothing more and still returns 0.
    EXPECT_EQ(StoreSweeper(list).sweep(), 0);
    EXPECT_EQ(remaining(), kept);
}

}  // namespace
