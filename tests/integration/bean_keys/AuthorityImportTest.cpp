// The authority's four roots and eight CAs from the client's own resource tree into the machine's stores.
#include <fstream>

#include "AuthorityTestSupport.h"
#include "TempSysRoot.h"
#include "bean/AuthorityCerts.h"

namespace beankeys {
namespace {

std::vector<std::string> authoritySet(const char* folder, int count) {
    std::vector<std::string> out;
    for (int n = 1; n <= count; ++n) out.push_back(authorityCert(std::string(folder) + "/cert_" + std::to_string(n)));
    return out;
}

TEST(AuthorityImport, AllTwelveLandInTheirStoresAndASecondImportIsQuiet) {
    zelktest::TempSysRoot root;
    EXPECT_EQ("", printedBy([] { bean::importAuthorityCerts(); }));
    EXPECT_EQ(authoritySet("root", 4), machineStore("ROOT"));
    EXPECT_EQ(authoritySet("ca", 8), machineStore("CA"));

    // Every certificate is already there: nothing is traced and nothing changes.
    EXPECT_EQ("", printedBy([] { bean::importAuthorityCerts(); }));
    EXPECT_EQ(4u, machineStore("ROOT").size());
    EXPECT_EQ(8u, machineStore("CA").size());
}

TEST(AuthorityImport, StoresThatCannotBeOpenedAreTracedForEachCertificate) {
    zelktest::TempSysRoot root;
    ASSERT_EQ(0, std::system(("rm -rf '" + root.file("stores") + "'").c_str()));
    std::ofstream(root.file("stores")) << "not a folder";
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        expected += "QString(\"CertOpenStore rv = %1\").arg(GetLastError()) = CertOpenStore rv = 2\n";
    }
    EXPECT_EQ(expected, printedBy([] { bean::importAuthorityCerts(); }));
}

TEST(AuthorityImport, AFailedAdditionIsTraced) {
    zelktest::TempSysRoot root;
    // The CA store's folder cannot be made: a file is in its place.
    ASSERT_TRUE(plat::makeDirs(root.file("stores/machine")));
    std::ofstream(root.file("stores/machine/CA")) << "not a folder";
    const std::string printed = printedBy([] { bean::addToSystemStore(authorityCert("ca/cert_1"), bean::kCaStore); });
    EXPECT_EQ(0u, printed.find("QString(\"CertAddCertificateContextToStore Error: rv = %1\").arg(GetLastError()) = "
                               "CertAddCertificateContextToStore Error: rv = "))
        << printed;
    EXPECT_EQ('\n', printed.back());
}

TEST(AuthorityImport, EmptyBytesDoNothing) {
    zelktest::TempSysRoot root;
    EXPECT_EQ("", printedBy([] { bean::addToSystemStore("", bean::kRootStore); }));
    EXPECT_TRUE(machineStore("ROOT").empty());
}

}  // namespace
}  // namespace beankeys
