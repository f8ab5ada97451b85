// The probe for the key vendor's provider: only "no such provider" and "wrong type" count as missing.
#include <gtest/gtest.h>

#include "TempSysRoot.h"
#include "bean/CertRegistration.h"
#include "plat/fileutil.h"
#include "plat/registry.h"
#include "tessel/TraceLog.h"

namespace beankeys {
namespace {

// Registry key of the vendor provider's defaults entry; deleting it or rewriting its Type drives
// the two failing cases.
const std::string kProviderKey =
    std::string("SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\") + plat::kVendorProviderName;

class ProviderProbe : public ::testing::Test {
protected:
    // Each test traces into its own temp-root trace.log; traced() reads it back and gives "" when
    // the file cannot be read.
    void SetUp() override { ASSERT_EQ(tessel::kTraceOk, log_.open(root_.file("trace.log"), 0, false)); }
    std::string traced() { return plat::readWholeFile(root_.file("trace.log")).value_or(""); }
    zelktest::TempSysRoot root_;
    tessel::TraceLogSession log_;
};

TEST_F(ProviderProbe, InstalledProviderIsPresent) {
    EXPECT_TRUE(bean::probeVendorProvider());
    // A successful probe writes nothing to the trace.
    EXPECT_EQ("", traced());
}

TEST_F(ProviderProbe, MissingProviderIsTraced) {
    ASSERT_EQ(plat::kOk, plat::RegKey::deleteKey(plat::Hive::LocalMachine, kProviderKey));
    EXPECT_FALSE(bean::probeVendorProvider());
    EXPECT_NE(std::string::npos, traced().find("[ERR]")) << traced();
    // The error is traced as a signed decimal; it must differ from the code traced in the
    // wrong-type case.
    EXPECT_NE(std::string::npos, traced().find("CryptAcquireContext -2146893799")) << traced();  // 0x80090019
}

TEST_F(ProviderProbe, ProviderOfAnotherTypeIsTraced) {
    plat::RegKey key;
    ASSERT_EQ(plat::kOk, plat::RegKey::create(plat::Hive::LocalMachine, kProviderKey, key));
    // The key exists again, but with a Type of 24, so the probe must fail with the second error
    // code.
    ASSERT_EQ(plat::kOk, key.setDword("Type", 24));
    EXPECT_FALSE(bean::probeVendorProvider());
    EXPECT_NE(std::string::npos, traced().find("CryptAcquireContext -2146893797")) << traced();  // 0x8009001B
}

}  // namespace
}  // namespace beankeys
