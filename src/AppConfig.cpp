/*
 * Implements the process-wide AppConfig. instance() creates it once and never frees it, the
 * constructor reads the settings file, and load() then fills the folders, the provider flag, the
 * product version and the page script before reading the settings again. The current folder set by
 * load() is what the relative page-script path resolves against.
 */
#include "AppConfig.h"

#include <QDir>
#include <QString>
#include <atomic>

#include "SettingsKeys.h"
#include "VersionFile.h"
#include "bean/CertRegistration.h"
#include "plat/fileutil.h"
#include "tessel/Folders.h"
#include "tessel/RegistryKey.h"

namespace {
std::atomic<AppConfig*> g_instance{nullptr};
std::mutex g_instanceMutex;

constexpr const char* kPageScriptPath = "./content/js/assist.js";
constexpr const char* kSysSetupKey = "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup";
constexpr const char* kTrustIdValue = "USER_CERT_TRUSTID";
}  // namespace

AppConfig& AppConfig::instance() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished object. The second load may be relaxed because the mutex already orders
    // it.
    AppConfig* config = g_instance.load(std::memory_order_acquire);
    if (!config) {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        config = g_instance.load(std::memory_order_relaxed);
        if (!config) {
            // Lives until the process ends, like the other process-wide objects the threads may still use.
            config = new AppConfig();
            g_instance.store(config, std::memory_order_release);
        }
    }
    return *config;
}

std::string AppConfig::settingsPath() {
    return tessel::sharedDataFolderWithSeparator() + settings::kFolderName + "/" + settings::kFileName;
}

AppConfig::AppConfig() : settings_(settingsPath()) {
    settings_.reload();
}

void AppConfig::load() {
    // The current folder changes only when the executable folder is found; otherwise relative
    // paths keep resolving against the old current folder.
    if (tessel::executableFolder(executableFolder_)) {
        QDir::setCurrent(QString::fromStdString(executableFolder_));
    }
    tessel::sharedDataFolder(sharedDataFolder_);
    probeProvider();
    loadProductVersion();
    loadPageScript();
    // The settings are read a second time here, after the folder steps; the first read happens in
    // the constructor.
    settings_.reload();
}

std::string AppConfig::staticEndpoint() {
    // Each call reads the settings anew and overwrites the copy that lastStaticEndpoint returns.
    staticEndpoint_ = settings_.staticEndpoint();
    return staticEndpoint_;
}

void AppConfig::probeProvider() {
    // The flag is only ever cleared: a probe that succeeds leaves whatever value it already has.
    if (!bean::probeVendorProvider()) {
        providerPresent_ = false;
        appTask_.setProviderPresent(false);
    }
}

void AppConfig::loadProductVersion() {
    version::readProductVersion(tessel::sharedDataFolderWithSeparator() + version::kFileName, productVersion_);
}

void AppConfig::loadPageScript() {
    // Relative path, so it depends on the current folder set in load(); a file that cannot be read
    // leaves the script empty.
    pageScript_ = plat::readWholeFile(kPageScriptPath).value_or("");
}

void AppConfig::storeTrustId(const std::string& trustId) {
    tessel::RegistryKey key;
    key.open(kSysSetupKey, plat::kKeyReadWrite, plat::Hive::CurrentUser);
    key.setText(kTrustIdValue, trustId);
}
