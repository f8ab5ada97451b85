#include "keyimage/KeyImage.h"

#include <json/json.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "plat/sysroot.h"

namespace vkey {
namespace {

constexpr size_t kMaxImageNameLength = 64;

bool isNameChar(char c, bool allowDotDash) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') return true;
    return allowDotDash && (c == '.' || c == '-');
}

std::string keyJsonPath(std::string_view name) {
    return imageDir(name) + "/key.json";
}

std::string labelPath(std::string_view image, std::string_view label, int type) {
    return imageDir(image) + "/labels/" + std::string(label) + "." + std::to_string(type) + ".der";
}

std::string userDataPath(std::string_view image, int fileType) {
    char name[16];
    std::snprintf(name, sizeof name, "%04X.bin", static_cast<unsigned>(fileType) & 0xFFFFu);
    return imageDir(image) + "/usrdata/" + name;
}

bool readInt(const Json::Value& obj, const char* member, int& out) {
    const Json::Value& v = obj[member];
    if (!v.isInt()) return false;
    out = v.asInt();
    return true;
}

bool readText(const Json::Value& obj, const char* member, std::string& out) {
    const Json::Value& v = obj[member];
    if (!v.isString()) return false;
    out = v.asString();
    return true;
}

}  // namespace

bool isValidImageName(std::string_view name) {
    if (name.empty() || name.size() > kMaxImageNameLength || name[0] == '.') return false;
    for (char c : name) {
        if (!isNameChar(c, true)) return false;
    }
    return true;
}

bool isValidLabelName(std::string_view name) {
    if (name.empty() || name.size() > kMaxLabelNameLength) return false;
    for (char c : name) {
        if (!isNameChar(c, false)) return false;
    }
    return true;
}

std::string currentRoot() {
    // The libraries are loaded once per process, but tests run one system root after another in the same
    // process: the environment decides at every call, as a real key is looked at afresh at every call.
    plat::resetSysRootCache();
    return plat::sysRoot();
}

std::string imageDir(std::string_view name) {
    return currentRoot() + "/keys/" + std::string(name);
}

std::string imageToJson(const KeyImage& image) {
    Json::Value root(Json::objectValue);
    root["name"] = image.name;
    root["deviceType"] = image.deviceType;
    root["keyId"] = image.keyId;
    root["keyName"] = image.keyName;
    Json::Value containers(Json::arrayValue);
    for (const auto& c : image.containers) containers.append(c);
    root["containers"] = containers;
    root["pin"] = image.pin;
    root["triesLeft"] = image.triesLeft;
    root["maxTries"] = image.maxTries;
    Json::Value faults(Json::objectValue);
    for (const auto& [call, fault] : image.faults) {
        Json::Value f(Json::objectValue);
        f["code"] = fault.code;
        f["delayMs"] = fault.delayMs;
        f["times"] = fault.times;
        faults[call] = f;
    }
    root["faults"] = faults;
    root["pullAfterCalls"] = image.pullAfterCalls;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    // Texts go out byte for byte: escaping re-encodes bytes that are not UTF-8 (a key name in GBK written by
    // hand) and loses some of them, so every save of the image would change it.
    builder["emitUTF8"] = true;
    return Json::writeString(builder, root) + "\n";
}

LoadResult imageFromJson(std::string_view json, KeyImage& out) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // The reader throws rather than fails on a document nested deeper than its limit.
    try {
        if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) || !root.isObject()) {
            return LoadResult::Damaged;
        }
    } catch (const Json::Exception&) {
        return LoadResult::Damaged;
    }
    KeyImage image;
    if (!readText(root, "name", image.name) || !readInt(root, "deviceType", image.deviceType) ||
        !readText(root, "keyId", image.keyId) || !readText(root, "keyName", image.keyName) ||
        !readText(root, "pin", image.pin) || !readInt(root, "triesLeft", image.triesLeft) ||
        !readInt(root, "maxTries", image.maxTries)) {
        return LoadResult::Damaged;
    }
    const Json::Value& containers = root["containers"];
    if (!containers.isArray()) return LoadResult::Damaged;
    for (const auto& c : containers) {
        if (!c.isString()) return LoadResult::Damaged;
        image.containers.push_back(c.asString());
    }
    // Faults and the pull counter are optional: an image written by hand may leave them out.
    const Json::Value& faults = root["faults"];
    if (!faults.isNull()) {
        if (!faults.isObject()) return LoadResult::Damaged;
        for (const auto& call : faults.getMemberNames()) {
            const Json::Value& f = faults[call];
            CallFault fault;
            if (!f.isObject() || !readInt(f, "code", fault.code)) return LoadResult::Damaged;
            if (f.isMember("delayMs") && !readInt(f, "delayMs", fault.delayMs)) return LoadResult::Damaged;
            if (f.isMember("times") && !readInt(f, "times", fault.times)) return LoadResult::Damaged;
            image.faults[call] = fault;
        }
    }
    if (root.isMember("pullAfterCalls") && !readInt(root, "pullAfterCalls", image.pullAfterCalls)) {
        return LoadResult::Damaged;
    }
    out = std::move(image);
    return LoadResult::Ok;
}

LoadResult loadImage(std::string_view name, KeyImage& out) {
    if (!isValidImageName(name)) return LoadResult::Missing;
    std::string path = keyJsonPath(name);
    if (!plat::fileExists(path)) return LoadResult::Missing;
    auto bytes = plat::readWholeFile(path);
    if (!bytes) return LoadResult::Damaged;
    return imageFromJson(*bytes, out);
}

bool saveImage(const KeyImage& image) {
    if (!isValidImageName(image.name)) return false;
    // The image holds the PIN: only its owner may look into it.
    if (!plat::makeDirs(imageDir(image.name), 0700)) return false;
    return plat::writeFileAtomic(keyJsonPath(image.name), imageToJson(image));
}

bool imageExists(std::string_view name) {
    return isValidImageName(name) && plat::fileExists(keyJsonPath(name));
}

ImageLock::ImageLock(std::string_view name) : lock_(keyJsonPath(name)) {}

std::optional<std::string> readLabel(std::string_view image, std::string_view label, int type) {
    if (!isValidImageName(image) || !isValidLabelName(label)) return std::nullopt;
    return plat::readWholeFile(labelPath(image, label, type));
}

bool writeLabel(std::string_view image, std::string_view label, int type, std::string_view bytes) {
    if (!isValidImageName(image) || !isValidLabelName(label)) return false;
    return plat::writeFileAtomic(labelPath(image, label, type), bytes);
}

bool removeLabel(std::string_view image, std::string_view label, int type) {
    if (!isValidImageName(image) || !isValidLabelName(label)) return false;
    return ::unlink(labelPath(image, label, type).c_str()) == 0;
}

std::optional<std::string> readUserData(std::string_view image, int fileType) {
    if (!isValidImageName(image)) return std::nullopt;
    return plat::readWholeFile(userDataPath(image, fileType));
}

bool writeUserData(std::string_view image, int fileType, std::string_view bytes) {
    if (!isValidImageName(image)) return false;
    return plat::writeFileAtomic(userDataPath(image, fileType), bytes);
}

}  // namespace vkey
