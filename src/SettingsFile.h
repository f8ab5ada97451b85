#pragma once
// The settings file "config/global.json" of the shared data folder, shared by every user of the machine.
//
// It heals itself: every access first reloads it from disk and writes back any core member that is missing,
// so the file always holds a complete client section after the first access, and changes made by other
// programs or by hand take effect at the next access. Members the client does not know are kept, and so
// are comments. Writes replace the file atomically; a file that cannot be parsed is kept beside the rebuilt
// one as "global.json.bad". A stored value of the wrong type reads as its default (with one warning in the
// trace log) and is left in the file as it is.
#include <json/json.h>

#include <cstdint>
#include <string>

class SettingsFile {
public:
    explicit SettingsFile(std::string path);

    const std::string& path() const { return path_; }

    // Reads the file, restores missing core members (rebuilding a missing or unusable section) and makes the
    // result the in-memory settings.
    void reload();
    // Writes the in-memory settings. A failed write is silent; the next reload reads what is on disk.
    void save();

    // The whole document as last loaded or written.
    const Json::Value& document() const { return document_; }
    bool dirty() const { return dirty_; }

    bool autoRunCertManager();
    void setAutoRunCertManager(bool on);
    bool autoRunMessage();
    void setAutoRunMessage(bool on);
    bool hasCertShow();
    void setHasCertShow(bool on);
    std::string staticEndpoint();
    unsigned svnRevision();
    // Seconds since 1970 of the last software-update check; created with 0 on first read.
    uint64_t lastUpdate();
    void setLastUpdate(uint64_t seconds);
    // Seconds since 1970 when the renewal program was last offered for the certificate holder.
    uint64_t renewalTime(const std::string& trustId);
    void setRenewalTime(const std::string& trustId, uint64_t seconds);

    // A text member outside the core members, read without writing anything: the fallback when the section,
    // the member or a text value is missing.
    std::string optionalText(const char* section, const char* key, const std::string& fallback);

    // The core members with their defaults, in the order the reload restores them.
    static Json::Value defaultClientSection();
    // The styled text the file is written with.
    static std::string render(const Json::Value& document);

private:
    enum class Lookup { Found, Created, NoSection };

    void reloadLocked();
    void saveLocked();
    // Reads section.key, creating the key with its default when the section exists but lacks it.
    Lookup lookup(const char* section, const char* key, const Json::Value& defaultValue, Json::Value& out);
    void setClientValue(const char* key, const Json::Value& value);

    std::string path_;
    Json::Value document_;
    bool dirty_ = false;
};
