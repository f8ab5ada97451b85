// The configuration's start-up probe tells the device manager that the vendor's provider is missing.
#include <gtest/gtest.h>

#include "AppConfig.h"
#include "TempSysRoot.h"
#include "plat/registry.h"

// One test only: the configuration object is one per process.
TEST(AppConfigProvider, MissingProviderIsKnownToTheDeviceManager) {
    zelktest::TempSysRoot root;
    ASSERT_EQ(plat::kOk,
              plat::RegKey::deleteKey(
                  plat::Hive::LocalMachine,
                  std::string("SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\") + plat::kVendorProviderName));
    AppConfig& config = AppConfig::instance();
    EXPECT_TRUE(config.providerPresent());
    EXPECT_TRUE(config.appTask().providerPresent());
    config.load();
    EXPECT_FALSE(config.providerPresent());
    EXPECT_FALSE(config.appTask().providerPresent());
    EXPECT_EQ(&config.appTask(), &AppConfig::instance().appTask());
}
