#pragma once
// The process-wide configuration object: the client's folders, the settings file, the product version,
// whether the key vendor's provider is present, the page script and the device manager.
#include <QObject>
#include <mutex>
#include <string>

#include "SettingsFile.h"
#include "bean/AppTask.h"

class AppConfig : public QObject {
public:
    // The single object, created on first use under a lock (test, lock, test again).
    static AppConfig& instance();

    // The start-up step: executable folder (made the current folder), shared data folder, provider probe,
    // product version, page script, settings.
    void load();

    SettingsFile& settings() { return settings_; }

    const std::string& executableFolder() const { return executableFolder_; }  // ends with the separator
    const std::string& sharedDataFolder() const { return sharedDataFolder_; }  // no trailing separator
    const std::string& productVersion() const { return productVersion_; }
    const std::string& pageScript() const { return pageScript_; }
    bool providerPresent() const { return providerPresent_; }
    // The settings' static endpoint, also kept as the last value read.
    std::string staticEndpoint();
    const std::string& lastStaticEndpoint() const { return staticEndpoint_; }
    // The device manager, made with this object.
    AppTask& appTask() { return appTask_; }

    // Writes the trust identifier as USER_CERT_TRUSTID into the maker's SysSetup key of the current user,
    // which must exist. Raises an XException ("win_reg") when the key is missing or the write fails.
    static void storeTrustId(const std::string& trustId);

    // Path of the settings file inside the shared data folder.
    static std::string settingsPath();

private:
    AppConfig();

    // Clears providerPresent_ (here and in the device manager) when the vendor's provider is missing.
    void probeProvider();
    // "V" version "." type from the version file; each failure leaves the text as it was and logs one line.
    void loadProductVersion();
    // The page script (empty when its file is missing).
    void loadPageScript();

    bool providerPresent_ = true;
    std::string executableFolder_;
    std::string sharedDataFolder_;
    SettingsFile settings_;
    std::string productVersion_;
    std::string pageScript_;
    std::string staticEndpoint_;
    AppTask appTask_;
};
