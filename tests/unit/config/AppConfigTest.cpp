/*
 * Runs against a temporary system root and checks the process-wide configuration object. Its
 * settings path lies in the root's shared data folder, and that file exists once the instance is
 * taken. A load then sets the folders, the provider flag, an empty product version and the
 * endpoints.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "AppConfig.h"
#include "TempSysRoot.h"
#include "plat/fileutil.h"

// One test only: the configuration object is one per process.
TEST(AppConfig, LoadFindsTheFoldersAndTheSettingsFileOfTheSystemRoot) {
    zelktest::TempSysRoot root;
    EXPECT_EQ(root.file("drive_c/ProgramData/Zelk/config/global.json"), AppConfig::settingsPath());
    AppConfig& config = AppConfig::instance();
    EXPECT_EQ(&config, &AppConfig::instance());
    EXPECT_TRUE(plat::fileExists(AppConfig::settingsPath()));  // created by the first reload

    config.load();
    EXPECT_EQ(std::string(ZELK_BIN_DIR) + "/", config.executableFolder());
    // The load also makes the binary folder the current directory.
    EXPECT_EQ(QDir(ZELK_BIN_DIR).canonicalPath(), QDir::current().canonicalPath());
    EXPECT_EQ(root.file("drive_c/ProgramData/Zelk"), config.sharedDataFolder());
    EXPECT_TRUE(config.providerPresent());
    EXPECT_EQ("", config.productVersion());
    EXPECT_EQ(config.settings().staticEndpoint(), config.staticEndpoint());
    EXPECT_EQ(config.staticEndpoint(), config.lastStaticEndpoint());
}
