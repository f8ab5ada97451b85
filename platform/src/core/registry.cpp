/*
 * Implements RegKey over the hive store. A key handle keeps only hive, path and granted access,
 * and each operation finds the key again by path in a freshly loaded hive. Writes go through
 * editHive with a callable that edits the tree and returns whether it changed it, plus a second
 * callable that updates the autostart mirror for values of the current user's Run key.
 */
#include "plat/registry.h"

#include "autostart.h"
#include "registry_store.h"

namespace plat {
namespace {

// Access rights of a key handle that the operations check.
constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;

constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// True when `inner` is `outer` or lies below it.
bool isWithin(std::string_view inner, std::string_view outer) {
    auto in = detail::splitKeyPath(inner);
    auto out = detail::splitKeyPath(outer);
    // A shorter inner path is never within. For example, Software\A\B is within Software\A, but
    // Software\A is not within Software\A\B.
    if (out.size() > in.size()) return false;
    for (size_t i = 0; i < out.size(); ++i) {
        if (!detail::sameName(in[i], out[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<Hive> parseHive(std::string_view name) {
    // Short and full hive names are both accepted under sameName; any other name gives nullopt.
    if (detail::sameName(name, "HKCU") || detail::sameName(name, "HKEY_CURRENT_USER")) return Hive::CurrentUser;
    if (detail::sameName(name, "HKLM") || detail::sameName(name, "HKEY_LOCAL_MACHINE")) return Hive::LocalMachine;
    return std::nullopt;
}

ErrorCode RegKey::open(Hive hive, std::string_view path, uint32_t access, RegKey& out) {
    // out is reset first, so a failed open leaves a closed handle and later calls on it return
    // kErrInvalidHandle.
    out = RegKey();
    auto root = detail::loadHive(hive);
    if (!detail::findKey(*root, path)) return kErrFileNotFound;
    out.hive_ = hive;
    out.path_ = std::string(path);
    out.access_ = access;
    out.open_ = true;
    return kOk;
}

ErrorCode RegKey::create(Hive hive, std::string_view path, RegKey& out) {
    out = RegKey();
    ErrorCode rc = detail::editHive(hive, [&](detail::RegNode& root, ErrorCode&) {
        detail::RegNode* node = &root;
        bool changed = false;
        for (const auto& part : detail::splitKeyPath(path)) {
            // changed is true only when a part was missing, so create on an existing key reports
            // no change to editHive.
            if (!node->child(part)) changed = true;
            node = &node->ensureChild(part);
        }
        return changed;
    });
    if (rc != kOk) return rc;
    out.hive_ = hive;
    out.path_ = std::string(path);
    // create always grants kKeyReadWrite, unlike open, which keeps the access the caller asked
    // for.
    out.access_ = kKeyReadWrite;
    out.open_ = true;
    return kOk;
}

ErrorCode RegKey::deleteKey(Hive hive, std::string_view path) {
    auto parts = detail::splitKeyPath(path);
    if (parts.empty()) return kErrAccessDenied;  // a hive's root cannot be deleted
    std::vector<std::string> runValuesGone;
    return detail::editHive(
        hive,
        [&](detail::RegNode& root, ErrorCode& error) {
            detail::RegNode* parent = &root;
            for (size_t i = 0; i + 1 < parts.size() && parent; ++i) parent = parent->child(parts[i]);
            if (!parent || !parent->child(parts.back())) {
                error = kErrFileNotFound;
                return false;
            }
            // Deleting the Run key or any ancestor removes all its values. Their names are
            // gathered before removal so each mirror entry can then be deleted; deleting
            // Software\Microsoft in HKCU removes the autostart file of every Run value.
            if (hive == Hive::CurrentUser && isWithin(kRunKeyPath, path)) {
                if (detail::RegNode* run = detail::findKey(root, kRunKeyPath)) {
                    for (const auto& entry : run->values) runValuesGone.push_back(entry.first);
                }
            }
            parent->removeChild(parts.back());
            return true;
        },
        [&] {
            for (const auto& name : runValuesGone) detail::mirrorRunValue(name, nullptr);
        });
}

ErrorCode RegKey::query(std::string_view name, RegValue& out) const {
    if (!open_) return kErrInvalidHandle;
    // Access bits are checked against what open granted. The key is looked up again here, so one
    // deleted since open gives kErrFileNotFound.
    if (!(access_ & kKeyQueryValue)) return kErrAccessDenied;
    auto root = detail::loadHive(hive_);
    const detail::RegNode* node = detail::findKey(*root, path_);
    const RegValue* v = node ? node->value(name) : nullptr;
    if (!v) return kErrFileNotFound;
    out = *v;
    return kOk;
}

namespace {

// Sets (value != nullptr) or deletes a value of the key at path, mirroring the Run key's values.
ErrorCode writeValue(Hive hive, const std::string& path, std::string_view name, const RegValue* value) {
    const bool mirrored = detail::isRunKey(hive, path);
    std::string storedName;
    RegValue stored;
    return detail::editHive(
        hive,
        [&](detail::RegNode& root, ErrorCode& error) {
            detail::RegNode* node = detail::findKey(root, path);
            if (!node) {
                error = kErrFileNotFound;
                return false;
            }
            // The mirror file takes the spelling already stored when sameName matches one, so
            // writing "MYAPP" over "MyApp" updates zelk-MyApp.desktop rather than adding a second
            // file.
            for (const auto& entry : node->values) {
                if (detail::sameName(entry.first, name)) storedName = entry.first;
            }
            if (!value) {
                // Deleting a value that is not there fails with kErrFileNotFound.
                if (!node->removeValue(name)) {
                    error = kErrFileNotFound;
                    return false;
                }
                return true;
            }
            if (storedName.empty()) storedName = std::string(name);
            node->setValue(name, *value);
            stored = *value;
            return true;
        },
        [&] {
            // stored is a copy taken inside the edit; a deletion passes nullptr so mirrorRunValue
            // removes the entry.
            if (mirrored) detail::mirrorRunValue(storedName, value ? &stored : nullptr);
        });
}

}  // namespace

ErrorCode RegKey::setText(std::string_view name, std::string_view text) {
    if (!open_) return kErrInvalidHandle;
    if (!(access_ & kKeySetValue)) return kErrAccessDenied;
    RegValue v;
    v.type = RegType::Sz;
    v.text = std::string(text);
    return writeValue(hive_, path_, name, &v);
}

ErrorCode RegKey::setDword(std::string_view name, uint32_t value) {
    if (!open_) return kErrInvalidHandle;
    if (!(access_ & kKeySetValue)) return kErrAccessDenied;
    RegValue v;
    v.type = RegType::Dword;
    v.dword = value;
    return writeValue(hive_, path_, name, &v);
}

ErrorCode RegKey::deleteValue(std::string_view name) {
    if (!open_) return kErrInvalidHandle;
    if (!(access_ & kKeySetValue)) return kErrAccessDenied;
    return writeValue(hive_, path_, name, nullptr);
}

std::vector<std::string> RegKey::valueNames() const {
    std::vector<std::string> names;
    // Without the needed right these enumerations return an empty list rather than an error, as
    // they do for a key that no longer exists.
    if (!open_ || !(access_ & kKeyQueryValue)) return names;
    auto root = detail::loadHive(hive_);
    if (const detail::RegNode* node = detail::findKey(*root, path_)) {
        for (const auto& entry : node->values) names.push_back(entry.first);
    }
    return names;
}

std::vector<std::string> RegKey::subkeyNames() const {
    std::vector<std::string> names;
    if (!open_ || !(access_ & kKeyEnumerateSubKeys)) return names;
    auto root = detail::loadHive(hive_);
    if (const detail::RegNode* node = detail::findKey(*root, path_)) {
        for (const auto& sub : node->subkeys) names.push_back(sub->name);
    }
    return names;
}

}  // namespace plat
