// Acquiring a provider context: the providers registered in HKLM as on Windows, and their key containers.
#include <dirent.h>
#include <json/json.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "StoreEntry.h"
#include "plat/cert.h"
#include "plat/fileutil.h"
#include "plat/registry.h"
#include "plat/sysroot.h"

namespace plat {
namespace {

constexpr const char* kProvidersKey = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
constexpr const char* kProviderTypesKey = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\";
// A provider whose key has Containers = "usb" keeps its containers on the plugged keys.
constexpr const char* kContainersValue = "Containers";
constexpr const char* kUsbContainers = "usb";

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Provider and container names become folder names: every byte that could change the path ('/', a leading
// '.', control bytes) is written as %XX.
std::string pathComponent(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                           c == '_' || c == '-' || (c == '.' && i > 0);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Windows names the default container after the user.
std::string defaultContainer() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return "default";
}

// The containers of the keys plugged now: usb/<NAME> exists, keys/<NAME>/key.json lists them.
bool pluggedKeyHasContainer(const std::string& container) {
    DIR* dir = ::opendir(sysPath("usb").c_str());
    if (!dir) return false;
    std::vector<std::string> plugged;
    while (dirent* d = ::readdir(dir)) {
        if (d->d_name[0] != '.') plugged.emplace_back(d->d_name);
    }
    ::closedir(dir);
    Json::CharReaderBuilder builder;
    for (const auto& key : plugged) {
        std::string text;
        if (!detail::readFile(sysPath("keys/" + key + "/key.json"), text)) continue;
        Json::Value root;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // The reader throws rather than fails on a document nested deeper than its limit.
        try {
            if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) continue;
        } catch (const Json::Exception&) {
            continue;
        }
        const Json::Value& list = root["containers"];
        if (!list.isArray()) continue;
        for (const auto& c : list) {
            if (c.isString() && c.asString() == container) return true;
        }
    }
    return false;
}

}  // namespace

ErrorCode CryptProv::acquire(std::string_view container, std::string_view provider, uint32_t provType, uint32_t flags,
                             std::unique_ptr<CryptProv>& out) {
    out.reset();
    std::string name(provider);
    if (name.empty()) {
        char typeKey[32];
        std::snprintf(typeKey, sizeof typeKey, "Type %03u", provType);
        RegKey types;
        RegValue value;
        if (RegKey::open(Hive::LocalMachine, std::string(kProviderTypesKey) + typeKey, kKeyRead, types) != kOk ||
            types.query("Name", value) != kOk || value.type != RegType::Sz || value.text.empty()) {
            return kNteProvTypeNotDef;
        }
        name = value.text;
    }
    // A backslash would name another registry key than this provider's.
    if (name.find('\\') != std::string::npos) return kNteKeysetNotDef;

    RegKey key;
    RegValue type;
    if (RegKey::open(Hive::LocalMachine, kProvidersKey + name, kKeyRead, key) != kOk ||
        key.query("Type", type) != kOk || type.type != RegType::Dword) {
        return kNteKeysetNotDef;
    }
    if (type.dword != provType) return kNteProvTypeNoMatch;

    std::unique_ptr<CryptProv> prov(new CryptProv());
    prov->provider_ = name;
    if (flags & kCryptVerifyContext) {
        // A verification context uses no container.
        out = std::move(prov);
        return kOk;
    }

    const std::string containerName = container.empty() ? defaultContainer() : std::string(container);
    RegValue where;
    const bool onKeys =
        key.query(kContainersValue, where) == kOk && where.type == RegType::Sz && where.text == kUsbContainers;
    if (onKeys) {
        const bool present = pluggedKeyHasContainer(containerName);
        if (flags & kCryptNewKeyset) return present ? kNteExists : kNteBadKeyset;  // keys make their own
        if (!present) return kNteBadKeyset;
    } else {
        const std::string folder = sysPath("crypto/" + pathComponent(name) + "/" + pathComponent(containerName));
        const bool present = isDirectory(folder);
        if (flags & kCryptNewKeyset) {
            if (present) return kNteExists;
            if (!makeDirs(folder, 0700)) return kErrAccessDenied;
        } else if (!present) {
            return kNteBadKeyset;
        }
    }
    prov->container_ = containerName;
    out = std::move(prov);
    return kOk;
}

}  // namespace plat
