/*
 * Builds the crash-mail settings: defaults() takes every member from the constants, and load()
 * overwrites those with each member of the settings file's mail section that has the right type.
 */
#include "MailSettings.h"

#include <json/json.h>

#include "CrashConstants.h"
#include "plat/fileutil.h"
#include "tessel/TraceLog.h"

MailSettings MailSettings::defaults() {
    MailSettings s;
    s.host = crash::kDefaultMailHost;
    s.port = crash::kDefaultMailPort;
    s.mailbox = crash::kDefaultMailbox;
    s.password = crash::kDefaultMailPassword;
    s.timeoutMs = crash::kDefaultMailTimeoutMs;
    return s;
}

// A missing or unreadable file, text that is not JSON, or a document or mail section that is not
// an object gives the defaults untouched; past that point each member is taken or refused on its
// own.
MailSettings MailSettings::load(const std::string& settingsPath) {
    MailSettings s = defaults();
    const auto bytes = plat::readWholeFile(settingsPath);
    if (!bytes) return s;
    Json::Value document;
    Json::Reader reader;
    if (!reader.parse(*bytes, document, false) || !document.isObject()) return s;
    const Json::Value& section = document[crash::kMailSection];
    if (!section.isObject()) return s;

    // Only the member's name is traced: the value may be the password.
    const auto wrongType = [](const char* key) {
        TLOG_WARN("Settings value %s.%s has the wrong type, its default is used\n", crash::kMailSection, key);
    };
    const auto text = [&](const char* key, std::string& into) {
        // An absent member keeps its default without a warning; only a present member of another
        // type is traced.
        if (!section.isMember(key)) return;
        if (section[key].isString())
            into = section[key].asString();
        else
            wrongType(key);
    };
    text(crash::kMailHost, s.host);
    text(crash::kMailbox, s.mailbox);
    text(crash::kMailPassword, s.password);
    if (section.isMember(crash::kMailPort)) {
        const Json::Value& v = section[crash::kMailPort];
        // The range is checked on the 64-bit value before narrowing: 587 is taken, while 0, -1 or
        // 70000 keep the default and warn.
        if (v.isIntegral() && v.asInt64() > 0 && v.asInt64() <= 65535)
            s.port = static_cast<uint16_t>(v.asInt());
        else
            wrongType(crash::kMailPort);
    }
    if (section.isMember(crash::kMailTimeoutMs)) {
        const Json::Value& v = section[crash::kMailTimeoutMs];
        if (v.isIntegral() && v.asInt64() > 0 && v.asInt64() <= 600000)
            s.timeoutMs = v.asInt();
        else
            wrongType(crash::kMailTimeoutMs);
    }
    return s;
}
