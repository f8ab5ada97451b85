#include "AppConfig.h"

#include <QDir>
#include <QString>
#include <atomic>

#include <tinyxml2.h>

#include "SettingsKeys.h"
#include "VersionFile.h"
#include "bean/CertRegistration.h"
#include "plat/fileutil.h"
#include "tessel/ByteBuffer.h"
#include "tessel/Folders.h"
#include "tessel/RegistryKey.h"
#include "tessel/SystemHelpers.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

namespace {
std::atomic<AppConfig*> g_instance{nullptr};
std::mutex g_instanceMutex;

constexpr const char* kPageScriptPath = "./content/js/assist.js";
constexpr const char* kSysSetupKey = "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup";
constexpr const char* kTrustIdValue = "USER_CERT_TRUSTID";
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

void AppConfig::loadProductVersion() {
    const std::string path = tessel::sharedDataFolderWithSeparator() + version::kFileName;
    try {
        if (!plat::fileExists(path)) {
            TLOG_ERROR("File %s not exist\n", path.c_str());
            return;
        }
        const std::string encrypted = tessel::readBinaryFile(path);
        tessel::ByteBuffer plain(encrypted.size() + version::kOutputSlack);
        // A file that does not decipher leaves nothing to parse, which the parser reports.
        version::decryptVersionFile(encrypted, plain);
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        const std::string_view text = plain.view();
        const tinyxml2::XMLError parsed = document.Parse(text.data(), text.size());
        if (parsed != tinyxml2::XML_SUCCESS) {
            TLOG_ERROR("Parse OFile.xml error,errcode:%d\n", static_cast<int>(parsed));
            return;
        }
        const tinyxml2::XMLElement* script = document.FirstChildElement("script");
        if (!script) {
            TLOG_ERROR("GetProductVersion: Node script not exist!\n");
            return;
        }
        const tinyxml2::XMLElement* type = script->FirstChildElement("versiontype");
        if (!type) {
            TLOG_ERROR("GetProductVersion: Node script->versiontype not exist!\n");
            return;
        }
        const char* versionText = type->Attribute("version");
        const char* typeText = type->Attribute("type");
        productVersion_ = std::string("V") + (versionText ? versionText : "") + "." + (typeText ? typeText : "");
    } catch (const XException& e) {
        tessel::traceLogWriteRaw("%s", e.message().c_str());
    }
}

void AppConfig::loadPageScript() {
    pageScript_ = plat::readWholeFile(kPageScriptPath).value_or("");
}

void AppConfig::storeTrustId(const std::string& trustId) {
    tessel::RegistryKey key;
    key.open(kSysSetupKey, plat::kKeyReadWrite, plat::Hive::CurrentUser);
    key.setText(kTrustIdValue, trustId);
}
