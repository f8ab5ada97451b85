#include "StartupSettings.h"

#include <json/json.h>

#include "SettingsFile.h"
#include "plat/fileutil.h"
#include "tessel/TraceLog.h"

void readSettingText(const std::string& path, const std::string& subsection, const std::string& section,
                     const std::string& key, std::string& value) {
    if (section.empty() || key.empty()) return;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) plat::makeDirs(path.substr(0, slash));

    plat::FileLock lock(path);
    Json::Value document(Json::objectValue);
    if (const auto bytes = plat::readWholeFile(path)) {
        Json::Value parsed;
        // A file that does not parse (or holds no object) is the settings reload's to repair, not ours. The
        // JSON library throws rather than fails on a document nested deeper than its limit.
        try {
            if (!Json::Reader().parse(*bytes, parsed, true) || !parsed.isObject()) return;
        } catch (const Json::Exception&) {
            return;
        }
        document = std::move(parsed);
    }

    Json::Value* parent = &document;
    for (const std::string& name : {section, subsection}) {
        if (name.empty()) continue;
        Json::Value& child = (*parent)[name];
        if (!child.isObject()) child = Json::Value(Json::objectValue);
        parent = &child;
    }
    if (parent->isMember(key)) {
        try {
            value = (*parent)[key].asString();
        } catch (const Json::Exception&) {
            TLOG_WARN("Settings value %s.%s has the wrong type, its default is used\n", section.c_str(), key.c_str());
        }
        return;
    }
    (*parent)[key] = value;
    plat::writeFileAtomic(path, SettingsFile::render(document));
}
