/*
 * Seeds the registry of a fresh system root. In the current user's hive it creates the Run key and
 * the middleware's setup keys. In the machine hive it adds the RSA Full cryptographic providers,
 * with the base provider as that type's default. Each editHive callable reports whether it added
 * anything and leaves existing values alone, so running it again changes nothing.
 */
#include <string>
#include <vector>

#include "registry_store.h"
#include "sysroot_init.h"

namespace plat::detail {
namespace {

// The trailing backslash lets a provider name be appended to form its key path.
constexpr const char* kProviderKey = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
constexpr const char* kDefaultRsaFullKey = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001";
constexpr uint32_t kProvRsaFull = 1;
constexpr const char* kBaseProvider = "Microsoft Base Cryptographic Provider v1.0";
constexpr const char* kVendorProvider = "ZELK USB Key RSA Full Cryptographic Provider v1.0";
// The vendor provider's containers are those of the plugged keys, not files under crypto/.
constexpr const char* kVendorContainers = "usb";

const std::vector<std::string> kUserKeys = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup",
    "SOFTWARE\\Zelk\\keyMiddleware\\VersionControl",
};

const std::vector<std::string> kRsaFullProviders = {
    kBaseProvider,
    "Microsoft Enhanced Cryptographic Provider v1.0",
    "Microsoft Strong Cryptographic Provider",
    kVendorProvider,
};

RegNode& ensureKey(RegNode& root, const std::string& path) {
    RegNode* node = &root;
    for (const auto& part : splitKeyPath(path)) node = &node->ensureChild(part);
    return *node;
}

// Values already there are kept: running init again never undoes what a test or a user changed.
void setIfMissing(RegNode& key, const std::string& name, RegValue v, bool& changed) {
    // Presence is checked by name only; a value of another type under that name is kept as it is.
    if (key.value(name)) return;
    key.setValue(name, std::move(v));
    changed = true;
}

RegValue sz(const std::string& text) {
    RegValue v;
    v.type = RegType::Sz;
    v.text = text;
    return v;
}

RegValue dword(uint32_t value) {
    RegValue v;
    v.type = RegType::Dword;
    v.dword = value;
    return v;
}

bool ensureKeys(RegNode& root, const std::vector<std::string>& paths) {
    bool changed = false;
    for (const auto& path : paths) {
        // Existing keys are only checked, never touched, so their values and subkeys survive.
        if (!findKey(root, path)) {
            ensureKey(root, path);
            changed = true;
        }
    }
    return changed;
}

}  // namespace

void initRegistryDefaults() {
    editHive(Hive::CurrentUser, [](RegNode& root, ErrorCode&) { return ensureKeys(root, kUserKeys); });
    editHive(Hive::LocalMachine, [](RegNode& root, ErrorCode&) {
        bool changed = false;
        for (const auto& name : kRsaFullProviders) {
            std::string path = std::string(kProviderKey) + name;
            if (!findKey(root, path)) changed = true;
            RegNode& key = ensureKey(root, path);
            setIfMissing(key, "Type", dword(kProvRsaFull), changed);
            // Only the vendor provider gets a Containers value; the others carry just their type,
            // 1 for RSA Full.
            if (name == kVendorProvider) setIfMissing(key, "Containers", sz(kVendorContainers), changed);
        }
        if (!findKey(root, kDefaultRsaFullKey)) changed = true;
        // The RSA Full type's default provider is the base provider unless a Name is already set.
        setIfMissing(ensureKey(root, kDefaultRsaFullKey), "Name", sz(kBaseProvider), changed);
        return changed;
    });
}

}  // namespace plat::detail
