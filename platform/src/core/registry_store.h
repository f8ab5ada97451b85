#pragma once
// The hive files behind plat::RegKey. A hive is a tree of keys held in one JSON file; every change is a
// read-modify-write under the hive's file lock, written atomically. Internal to the platform layer.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/registry.h"

namespace plat::detail {

struct RegNode {
    std::string name;                                      // first spelling used when the key was created
    std::vector<std::pair<std::string, RegValue>> values;  // in the order they were first set
    std::vector<std::unique_ptr<RegNode>> subkeys;

    RegNode* child(std::string_view name) const;
    RegNode& ensureChild(std::string_view name);
    bool removeChild(std::string_view name);
    const RegValue* value(std::string_view name) const;
    void setValue(std::string_view name, RegValue v);
    bool removeValue(std::string_view name);
};

// ASCII case-insensitive equality, as the registry compares key and value names.
bool sameName(std::string_view a, std::string_view b);

// "a\\b\\c" → {"a","b","c"}; empty components (doubled or trailing backslashes) are skipped.
std::vector<std::string> splitKeyPath(std::string_view path);

std::string hiveName(Hive hive);  // "HKEY_CURRENT_USER"
std::string hiveFile(Hive hive);  // <root>/registry/HKEY_CURRENT_USER.json

// The hive as it is on disk now (empty when the file is missing or unreadable).
std::unique_ptr<RegNode> loadHive(Hive hive);

// The key at path inside a loaded tree, or nullptr.
RegNode* findKey(RegNode& root, std::string_view path);

// Runs edit on the current tree under the hive's lock and writes the tree back when edit returns true;
// afterWrite then runs still under the lock, so effects outside the hive keep the order of the writes.
// Returns kOk, the edit's own error (edit sets it and returns false), or kErrAccessDenied when the hive
// cannot be written.
ErrorCode editHive(Hive hive, const std::function<bool(RegNode& root, ErrorCode& error)>& edit,
                   const std::function<void()>& afterWrite = {});

}  // namespace plat::detail
