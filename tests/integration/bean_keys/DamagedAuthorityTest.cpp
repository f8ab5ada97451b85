// A resource tree in which root 2 does not decode to a certificate and CA 5 is missing: the rest is still
// imported, and only the bad one is traced.
#include "AuthorityTestSupport.h"
#include "TempSysRoot.h"
#include "bean/AuthorityCerts.h"

namespace beankeys {
namespace {

TEST(DamagedAuthority, TheOthersAreStillImported) {
    zelktest::TempSysRoot root;
    EXPECT_EQ(
        "QString(\"CertCreateCertificateContext Error: rv = %1\").arg(GetLastError()) = "
        "CertCreateCertificateContext Error: rv = " +
            std::to_string(plat::kCryptEAsn1BadTag) + "\n",
        printedBy([] { bean::importAuthorityCerts(); }));
    EXPECT_EQ((std::vector<std::string>{authorityCert("root/cert_1"), authorityCert("root/cert_3"),
                                        authorityCert("root/cert_4")}),
              machineStore("ROOT"));
    const auto ca = machineStore("CA");
    ASSERT_EQ(7u, ca.size());
    EXPECT_EQ(authorityCert("ca/cert_4"), ca[3]);
    EXPECT_EQ(authorityCert("ca/cert_6"), ca[4]);
}

}  // namespace
}  // namespace beankeys
