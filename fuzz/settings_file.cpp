// The settings file as anyone may have left it: every access must heal it into a file that parses and holds
// a complete client section, keep a setting the client writes, and never end the process.
#include <json/json.h>

#include <string>

#include "FuzzSupport.h"
#include "SettingsFile.h"
#include "SettingsKeys.h"
#include "StartupSettings.h"
#include "plat/fileutil.h"

namespace {

std::string gFolder;

bool hasCompleteClientSection(const std::string& text) {
    Json::Value doc;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &doc, &errors)) return false;
    if (!doc.isObject() || !doc[settings::kClientSection].isObject()) return false;
    const Json::Value& section = doc[settings::kClientSection];
    for (const char* key : {settings::kCertTreeWidth, settings::kAutoRegCert, settings::kAutoUpdate,
                            settings::kAutoRunCertManager, settings::kAutoRunMessage, settings::kHasCertShow,
                            settings::kSvnRevision, settings::kStaticEndpoint, settings::kInfoSystemEndpoint}) {
        if (!section.isMember(key)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFolder = fuzzsupport::useTempSysRoot() + "/config";
    plat::makeDirs(gFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = gFolder + "/global.json";
    FUZZ_CHECK(plat::writeFileAtomic(path, bytes));

    SettingsFile settings(path);
    settings.reload();
    const auto healed = plat::readWholeFile(path);
    FUZZ_CHECK(healed && hasCompleteClientSection(*healed));

    settings.autoRunCertManager();
    settings.autoRunMessage();
    settings.staticEndpoint();
    settings.svnRevision();
    settings.lastUpdate();
    settings.renewalTime("9110000071092841XA");
    const bool show = !settings.hasCertShow();
    settings.setHasCertShow(show);
    FUZZ_CHECK(settings.hasCertShow() == show);
    settings.setRenewalTime("9110000071092841XA", 42);
    FUZZ_CHECK(settings.renewalTime("9110000071092841XA") == 42);

    // The start-up reader meets the same bytes before the configuration object exists.
    const std::string startupPath = gFolder + "/startup.json";
    FUZZ_CHECK(plat::writeFileAtomic(startupPath, bytes));
    std::string value = "0";
    readSettingText(startupPath, "", settings::kClientSection, settings::kDebugLog, value);
    std::string nested = "0";
    readSettingText(startupPath, "sub", settings::kClientSection, settings::kDebugLog, nested);
    return 0;
}
