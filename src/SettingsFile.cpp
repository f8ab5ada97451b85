/*
 * Keeps the shared JSON settings file and an in-memory copy in step. Each public accessor takes
 * the file lock and calls reloadLocked, which reads and repairs the file and writes it back when
 * it had to add anything, before touching a member. Getters go through lookup, which creates a
 * missing member with its default, and convertOr, which turns a wrong-typed value into its
 * default. Setters change a copy of the document and always end in saveLocked; reloadLocked and
 * saveLocked expect the lock to be held already.
 */
#include "SettingsFile.h"

#include <utility>

#include "SettingsKeys.h"
#include "plat/fileutil.h"
#include "tessel/TraceLog.h"

namespace {

// Only '/' separates folders here: "data/config/global.json" gives "data/config", and a path
// without one gives an empty string.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The JSON library throws instead of failing on a document nested deeper than its limit; such a file is as
// unusable as any other that does not parse.
bool parseSettings(const std::string& text, Json::Value& out) {
    try {
        // The third argument keeps comments, so they survive the next write.
        return Json::Reader().parse(text, out, true);
    } catch (const Json::Exception&) {
        return false;
    }
}

// Recurses into nested objects and arrays, so a NUL in a member name at any depth is found.
bool hasNulInMemberNames(const Json::Value& value) {
    if (value.isObject()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.name().find('\0') != std::string::npos || hasNulInMemberNames(*it)) return true;
        }
    } else if (value.isArray()) {
        for (const Json::Value& item : value) {
            if (hasNulInMemberNames(item)) return true;
        }
    }
    return false;
}

// The type is checked before indexing, so a section stored as a scalar or array counts as missing.
bool isObjectMember(const Json::Value& parent, const char* name) {
    return parent.isObject() && parent.isMember(name) && parent[name].isObject();
}

// A hand-edited value of the wrong type must not end the process: the conversion's exception is turned
// into the default and one warning.
template <typename T, typename Convert>
T convertOr(const Json::Value& value, T fallback, Convert convert, const char* section, const char* key) {
    try {
        return convert(value);
    } catch (const Json::Exception&) {
        TLOG_WARN("Settings value %s.%s has the wrong type, its default is used\n", section, key);
        return fallback;
    }
}

bool asBool(const Json::Value& v) {
    return v.asBool();
}
unsigned asUnsigned(const Json::Value& v) {
    return v.asUInt();
}
uint64_t asUnsigned64(const Json::Value& v) {
    return v.asUInt64();
}
std::string asText(const Json::Value& v) {
    return v.asString();
}

}  // namespace

// The document is an empty object until the first reload or accessor reads the file.
SettingsFile::SettingsFile(std::string path) : path_(std::move(path)), document_(Json::objectValue) {}

Json::Value SettingsFile::defaultClientSection() {
    using namespace settings;
    Json::Value section(Json::objectValue);
    section[kCertTreeWidth] = kDefaultCertTreeWidth;
    section[kAutoRegCert] = kDefaultAutoRegCert;
    section[kAutoUpdate] = kDefaultAutoUpdate;
    section[kAutoRunCertManager] = kDefaultAutoRunCertManager;
    section[kAutoRunMessage] = kDefaultAutoRunMessage;
    section[kHasCertShow] = kDefaultHasCertShow;
    section[kSvnRevision] = kDefaultSvnRevision;
    section[kStaticEndpoint] = kDefaultStaticEndpoint;
    section[kInfoSystemEndpoint] = kDefaultInfoSystemEndpoint;
    return section;
}

std::string SettingsFile::render(const Json::Value& document) {
    // The styled writer cuts a member name at its first NUL (a file may hold "\u0000" in a name), which
    // would turn such a member into a second copy of an existing one and lose whatever that one held. Such
    // a document is written by the stream writer in the same layout, names whole.
    if (hasNulInMemberNames(document)) {
        // Three-space indentation matches the styled writer's layout; emitUTF8 writes non-ASCII
        // text as it is rather than as escapes.
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "   ";
        builder["emitUTF8"] = true;
        // The stream writer ends without a line break and the styled writer with one; the added
        // one keeps both outputs alike.
        return Json::writeString(builder, document) + "\n";
    }
    Json::StyledWriter writer;
    return writer.write(document);
}

void SettingsFile::reload() {
    plat::FileLock lock(path_);
    reloadLocked();
}

void SettingsFile::save() {
    plat::FileLock lock(path_);
    saveLocked();
}

void SettingsFile::reloadLocked() {
    using namespace settings;
    // The folder is created first so the write at the end of the reload has somewhere to go.
    plat::makeDirs(folderOf(path_));

    Json::Value document(Json::objectValue);
    bool found = false;
    bool patched = false;
    if (const auto bytes = plat::readWholeFile(path_)) {
        Json::Value parsed;
        // A file that parses to an array or a scalar is treated like one that does not parse.
        const bool usable = parseSettings(*bytes, parsed) && parsed.isObject();
        if (usable) {
            document = std::move(parsed);
            if (isObjectMember(document, kClientSection)) {
                found = true;
                Json::Value& section = document[kClientSection];
                const Json::Value defaults = defaultClientSection();
                // Only absent members are added; a present member of the wrong type is left for
                // convertOr. The debug-log and last-update members are not in this list, so a
                // reload never adds them.
                for (const char* key : {kCertTreeWidth, kAutoRegCert, kAutoUpdate, kAutoRunCertManager, kAutoRunMessage,
                                        kHasCertShow, kSvnRevision, kStaticEndpoint, kInfoSystemEndpoint}) {
                    if (!section.isMember(key)) {
                        section[key] = defaults[key];
                        patched = true;
                    }
                }
            }
        } else if (!bytes->empty()) {
            // Rebuilding loses whatever the file held; keep its bytes for whoever wants them back.
            plat::writeFileAtomic(path_ + kBadCopySuffix, *bytes);
        }
    }
    // Reached for a missing, empty, unparsable or section-less file and for a client section that
    // is not an object; the default section goes in, and the other members of a usable document
    // stay.
    if (!found) document[kClientSection] = defaultClientSection();
    document_ = std::move(document);
    // A complete, intact file is not rewritten, so plain reads leave its bytes alone.
    if (!found || patched) saveLocked();
}

void SettingsFile::saveLocked() {
    // Temp file and rename: a crash mid-write leaves the old file, never a truncated one.
    plat::writeFileAtomic(path_, render(document_));
    dirty_ = false;
}

SettingsFile::Lookup SettingsFile::lookup(const char* section, const char* key, const Json::Value& defaultValue,
                                          Json::Value& out) {
    // The caller holds the lock; reloading here makes the answer reflect the file as it is now,
    // including edits by other programs.
    reloadLocked();
    if (!isObjectMember(document_, section)) return Lookup::NoSection;
    // The default is inserted into a copy, and document_ is replaced only once that is done.
    Json::Value document = document_;
    Json::Value& sec = document[section];
    if (sec.isMember(key)) {
        out = sec[key];
        return Lookup::Found;
    }
    // Example: a file without auto_run_message gets it written as true before true is returned as
    // Created.
    sec[key] = defaultValue;
    document_ = std::move(document);
    dirty_ = true;
    saveLocked();
    out = defaultValue;
    return Lookup::Created;
}

void SettingsFile::setClientValue(const char* key, const Json::Value& value) {
    plat::FileLock lock(path_);
    reloadLocked();
    Json::Value document = document_;
    if (isObjectMember(document, settings::kClientSection)) {
        Json::Value& section = document[settings::kClientSection];
        if (section[key] != value) dirty_ = true;
        section[key] = value;
        document_ = std::move(document);
    }
    // The file is written on every call, whether or not the value changed.
    saveLocked();
}

bool SettingsFile::autoRunCertManager() {
    plat::FileLock lock(path_);
    Json::Value v;
    if (lookup(settings::kClientSection, settings::kAutoRunCertManager, settings::kDefaultAutoRunCertManager, v) ==
        Lookup::NoSection) {
        return false;
    }
    // Example: "auto_run_certmanager": "yes" cannot be converted by asBool, so the default true is
    // returned and the file keeps "yes".
    return convertOr(v, settings::kDefaultAutoRunCertManager, asBool, settings::kClientSection,
                     settings::kAutoRunCertManager);
}

void SettingsFile::setAutoRunCertManager(bool on) {
    setClientValue(settings::kAutoRunCertManager, on);
}

bool SettingsFile::autoRunMessage() {
    plat::FileLock lock(path_);
    Json::Value v;
    if (lookup(settings::kClientSection, settings::kAutoRunMessage, settings::kDefaultAutoRunMessage, v) ==
        Lookup::NoSection) {
        return false;
    }
    return convertOr(v, settings::kDefaultAutoRunMessage, asBool, settings::kClientSection, settings::kAutoRunMessage);
}

void SettingsFile::setAutoRunMessage(bool on) {
    setClientValue(settings::kAutoRunMessage, on);
}

bool SettingsFile::hasCertShow() {
    plat::FileLock lock(path_);
    Json::Value v;
    if (lookup(settings::kClientSection, settings::kHasCertShow, settings::kDefaultHasCertShow, v) ==
        Lookup::NoSection) {
        return false;
    }
    return convertOr(v, settings::kDefaultHasCertShow, asBool, settings::kClientSection, settings::kHasCertShow);
}

void SettingsFile::setHasCertShow(bool on) {
    setClientValue(settings::kHasCertShow, on);
}

std::string SettingsFile::optionalText(const char* section, const char* key, const std::string& fallback) {
    plat::FileLock lock(path_);
    // Nothing is created for this member, but the reload can still write back missing core
    // members.
    reloadLocked();
    if (!isObjectMember(document_, section)) return fallback;
    // Through a const reference, indexing a missing key yields a null value instead of adding the
    // member.
    const Json::Value& document = document_;
    const Json::Value& value = document[section][key];
    return value.isString() ? value.asString() : fallback;
}

std::string SettingsFile::staticEndpoint() {
    plat::FileLock lock(path_);
    Json::Value v;
    if (lookup(settings::kClientSection, settings::kStaticEndpoint, settings::kDefaultStaticEndpoint, v) ==
        Lookup::NoSection) {
        return std::string();
    }
    return convertOr(v, std::string(settings::kDefaultStaticEndpoint), asText, settings::kClientSection,
                     settings::kStaticEndpoint);
}

unsigned SettingsFile::svnRevision() {
    plat::FileLock lock(path_);
    Json::Value v;
    if (lookup(settings::kClientSection, settings::kSvnRevision, settings::kDefaultSvnRevision, v) ==
        Lookup::NoSection) {
        return 0;
    }
    // asUInt rejects negative numbers and values beyond the unsigned range, which then read as the
    // default revision.
    return convertOr(v, settings::kDefaultSvnRevision, asUnsigned, settings::kClientSection, settings::kSvnRevision);
}

uint64_t SettingsFile::lastUpdate() {
    plat::FileLock lock(path_);
    Json::Value v;
    // lastupdate is not among the members a reload restores, so the first read creates it here
    // with 0.
    if (lookup(settings::kClientSection, settings::kLastUpdate, Json::UInt64(settings::kDefaultLastUpdate), v) ==
        Lookup::NoSection) {
        return 0;
    }
    return convertOr(v, settings::kDefaultLastUpdate, asUnsigned64, settings::kClientSection, settings::kLastUpdate);
}

void SettingsFile::setLastUpdate(uint64_t seconds) {
    setClientValue(settings::kLastUpdate, Json::UInt64(seconds));
}

uint64_t SettingsFile::renewalTime(const std::string& trustId) {
    using namespace settings;
    plat::FileLock lock(path_);
    reloadLocked();
    // Without a renewal section the answer is 0 and nothing is written; only setRenewalTime
    // creates the section.
    if (!isObjectMember(document_, kRenewSection)) return 0;
    if (!document_[kRenewSection].isMember(trustId)) {
        // The first read for a certificate holder creates its member.
        Json::Value document = document_;
        // Example: the first read for an unseen trust identifier stores {"lastupdate": 0} under it
        // and returns 0.
        Json::Value holder(Json::objectValue);
        holder[kLastUpdate] = Json::UInt64(kDefaultLastUpdate);
        document[kRenewSection][trustId] = holder;
        document_ = std::move(document);
        dirty_ = true;
        saveLocked();
        return kDefaultLastUpdate;
    }
    const Json::Value v = document_[kRenewSection][trustId];
    // A holder stored as a non-object reads as 0 and stays as it is.
    if (!v.isObject()) return 0;
    if (!v.isMember(kLastUpdate)) {
        Json::Value document = document_;
        document[kRenewSection][trustId][kLastUpdate] = Json::UInt64(kDefaultLastUpdate);
        document_ = std::move(document);
        dirty_ = true;
        saveLocked();
        return kDefaultLastUpdate;
    }
    return convertOr(v[kLastUpdate], kDefaultLastUpdate, asUnsigned64, kRenewSection, kLastUpdate);
}

void SettingsFile::setRenewalTime(const std::string& trustId, uint64_t seconds) {
    using namespace settings;
    plat::FileLock lock(path_);
    reloadLocked();
    Json::Value document = document_;
    // Unlike renewalTime, this creates a missing section, and a non-object holder is replaced by
    // an object, so the time can always be stored.
    if (!isObjectMember(document, kRenewSection)) document[kRenewSection] = Json::Value(Json::objectValue);
    Json::Value& holder = document[kRenewSection][trustId];
    if (!holder.isObject()) holder = Json::Value(Json::objectValue);
    if (holder[kLastUpdate] != Json::Value(Json::UInt64(seconds))) dirty_ = true;
    holder[kLastUpdate] = Json::UInt64(seconds);
    document_ = std::move(document);
    saveLocked();
}
