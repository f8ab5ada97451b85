#include "AppConfig.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <atomic>

#include "SettingsKeys.h"
#include "bean/CertRegistration.h"
#include "tessel/Folders.h"

namespace {
std::atomic<AppConfig*> g_instance{nullptr};
std::mutex g_instanceMutex;
// The bridge script that the page's application frame gets; missing: an empty script.
constexpr const char* kPageScriptPath = "content/js/assist.js";
}  // namespace

AppConfig& AppConfig::instance() {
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
    if (tessel::executableFolder(executableFolder_)) {
        QDir::setCurrent(QString::fromStdString(executableFolder_));
    }
    tessel::sharedDataFolder(sharedDataFolder_);
    probeProvider();
    loadProductVersion();
    loadPageScript();
    settings_.reload();
}

std::string AppConfig::staticEndpoint() {
    staticEndpoint_ = settings_.staticEndpoint();
    return staticEndpoint_;
}

void AppConfig::probeProvider() {
    if (!bean::probeVendorProvider()) {
        providerPresent_ = false;
        appTask_.setProviderPresent(false);
    }
}

void AppConfig::loadProductVersion() {}

void AppConfig::loadPageScript() {
    // Relative to the current folder, which load() made the executable folder.
    QFile script(QString::fromLatin1(kPageScriptPath));
    pageScript_.clear();
    if (script.open(QIODevice::ReadOnly)) pageScript_ = script.readAll().toStdString();
}
