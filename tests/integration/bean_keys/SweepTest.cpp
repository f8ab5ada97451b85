// The start/exit sweep of the personal store: key-linked registrations go, everything else stays.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "KeyFixture.h"
#include "TempSysRoot.h"
#include "bean/CertRegistration.h"
#include "plat/cert.h"

namespace beankeys {
namespace {

// How a test certificate is tied to a key: no key-provider information, the vendor's provider, or
// some other provider.
enum class Link { None, Vendor, Other };

struct SweepCase {
    const char* name;
    std::vector<Link> store;  // in store order
    // Parallel to store: stays[i] says whether the i-th added certificate must survive the sweep.
    std::vector<bool> stays;
};

class Sweep : public ::testing::TestWithParam<SweepCase> {
protected:
    zelktest::TempSysRoot root_;
};

// The serial goes into both the common name and notBefore (1700000000 + serial), so every
// certificate gets its own thumbprint.
plat::CertContextPtr makeCert(int serial) {
    vkey::CertRequest request;
    request.commonName = "Holder " + std::to_string(serial);
    request.notBefore = 1700000000 + serial;
    request.notAfter = 1900000000;
    plat::CertContextPtr cert;
    EXPECT_EQ(plat::kOk, plat::CertContext::create(vkey::issueCertificate(request, zelktest::testIssuer()), cert));
    return cert;
}

TEST_P(Sweep, RemovesExactlyTheVendorLinkedCertificates) {
    const SweepCase& c = GetParam();
    plat::CertStore my;
    ASSERT_EQ(plat::kOk, plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, my));
    // Only the vendor link names plat::kVendorProviderName. The other link differs in container,
    // provider name and last field, and must survive.
    const plat::KeyProvInfo vendor{"LAB_USERCERT_SIG", plat::kVendorProviderName, plat::kProvRsaFull, 0, 2};
    const plat::KeyProvInfo other{"PRBLZ", "Microsoft Enhanced Cryptographic Provider v1.0", plat::kProvRsaFull, 0, 1};
    std::vector<std::string> thumbprints;
    for (size_t i = 0; i < c.store.size(); ++i) {
        auto cert = makeCert(static_cast<int>(i));
        thumbprints.push_back(cert->sha1());
        // A null link adds the certificate with no key-provider information at all.
        const plat::KeyProvInfo* link = c.store[i] == Link::Vendor  ? &vendor
                                        : c.store[i] == Link::Other ? &other
                                                                    : nullptr;
        ASSERT_EQ(plat::kOk, my.add(cert, plat::AddDisposition::Always, link));
    }

    // 0 is the sweep's success result; -1 is the result when the store cannot be opened, as the
    // last test shows.
    EXPECT_EQ(0, bean::removeKeyLinkedCerts());

    std::vector<std::string> expected;
    for (size_t i = 0; i < c.stays.size(); ++i) {
        if (c.stays[i]) expected.push_back(thumbprints[i]);
    }
    std::vector<std::string> left;
    // The comparison is ordered: survivors must appear in the original store order. For Mixed, the
    // five certificates leave thumbprints 0, 2 and 4.
    for (const auto& e : my.enumerate()) left.push_back(e.cert->sha1());
    EXPECT_EQ(expected, left);
}

// The name generator turns each case name into the test name, such as Stores/Sweep.Mixed.
INSTANTIATE_TEST_SUITE_P(
    Stores, Sweep,
    ::testing::Values(SweepCase{"Empty", {}, {}},
                      SweepCase{"OnlyKeyLinked", {Link::Vendor, Link::Vendor}, {false, false}},
                      // A certificate without key-provider information is passed over, wherever it stands.
                      SweepCase{"UnlinkedBeforeKeyLinked", {Link::None, Link::Vendor}, {true, false}},
                      SweepCase{"UnlinkedAfterKeyLinked", {Link::Vendor, Link::None}, {false, true}},
                      SweepCase{"OtherProviderStays", {Link::Other, Link::Vendor, Link::Other}, {true, false, true}},
                      SweepCase{"Mixed",
                                {Link::None, Link::Vendor, Link::Other, Link::Vendor, Link::None},
                                {true, false, true, false, true}}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

TEST(SweepStore, AStoreThatCannotBeOpenedGivesMinusOne) {
    zelktest::TempSysRoot root;
    // A file where the stores folder belongs: nothing can be opened or made there.
    ASSERT_EQ(0, std::system(("rm -rf '" + root.file("stores") + "'").c_str()));
    std::ofstream(root.file("stores")) << "not a folder";
    EXPECT_EQ(-1, bean::removeKeyLinkedCerts());
}

}  // namespace
}  // namespace beankeys
