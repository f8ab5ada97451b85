/*
 * Keeps a registry hive as a tree of RegNode objects and moves it to and from one JSON file.
 * serialize writes the format number, the hive name and a root object whose values and keys arrays
 * nest recursively. parse and nodeFromJson read that document back and skip entries of the wrong
 * shape. loadHive returns a snapshot of the file, while editHive holds the hive's file lock across
 * the read, the caller's edit, the atomic write and afterWrite. Every key and value lookup goes
 * through sameName.
 */
#include "registry_store.h"

#include <json/json.h>

#include <cstdio>
#include <sstream>

#include "plat/fileutil.h"
#include "plat/sysroot.h"

namespace plat::detail {
namespace {

constexpr int kFormatVersion = 1;
constexpr const char* kTypeSz = "REG_SZ";
constexpr const char* kTypeDword = "REG_DWORD";

// Folds only A to Z; bytes of other scripts and of multibyte encodings compare exactly as they
// are.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The root is written without a name (withName false) and every subkey with one; values and
// subkeys keep their vector order, so a round trip preserves the order in which they were first
// set.
Json::Value nodeToJson(const RegNode& node, bool withName) {
    Json::Value out(Json::objectValue);
    if (withName) out["name"] = node.name;
    Json::Value values(Json::arrayValue);
    for (const auto& [name, v] : node.values) {
        Json::Value jv(Json::objectValue);
        jv["name"] = name;
        if (v.type == RegType::Dword) {
            jv["type"] = kTypeDword;
            jv["data"] = Json::UInt(v.dword);
        } else {
            jv["type"] = kTypeSz;
            jv["data"] = v.text;
        }
        values.append(jv);
    }
    out["values"] = values;
    Json::Value keys(Json::arrayValue);
    for (const auto& sub : node.subkeys) keys.append(nodeToJson(*sub, true));
    out["keys"] = keys;
    return out;
}

// Reads a node leniently: entries of the wrong shape (a hand edit) are skipped rather than failing the hive.
void nodeFromJson(const Json::Value& in, RegNode& node) {
    if (!in.isObject()) return;
    const Json::Value& values = in["values"];
    if (values.isArray()) {
        for (const auto& jv : values) {
            if (!jv.isObject() || !jv["name"].isString()) continue;
            RegValue v;
            const std::string type = jv["type"].isString() ? jv["type"].asString() : "";
            // A value with an unknown type, or with data of the wrong JSON kind, is dropped: a
            // REG_DWORD whose data is -1 or "5" fails isUInt and is skipped.
            if (type == kTypeDword && jv["data"].isUInt()) {
                v.type = RegType::Dword;
                v.dword = jv["data"].asUInt();
            } else if (type == kTypeSz && jv["data"].isString()) {
                v.type = RegType::Sz;
                v.text = jv["data"].asString();
            } else {
                continue;
            }
            // Duplicate names in the file collapse through setValue: the later entry replaces the
            // earlier one and takes the earlier one's position.
            node.setValue(jv["name"].asString(), std::move(v));
        }
    }
    const Json::Value& keys = in["keys"];
    if (keys.isArray()) {
        for (const auto& jk : keys) {
            if (!jk.isObject() || !jk["name"].isString() || jk["name"].asString().empty()) continue;
            // ensureChild merges two entries named Foo and foo into one subkey, so their values
            // and subkeys combine.
            nodeFromJson(jk, node.ensureChild(jk["name"].asString()));
        }
    }
}

std::string serialize(Hive hive, const RegNode& root) {
    Json::Value doc(Json::objectValue);
    doc["format"] = kFormatVersion;
    doc["hive"] = hiveName(hive);
    doc["root"] = nodeToJson(root, false);
    Json::StreamWriterBuilder builder;
    // Bytes go out as they are, so text that is not UTF-8 survives a round trip unchanged.
    builder["emitUTF8"] = true;
    builder["indentation"] = "  ";
    return Json::writeString(builder, doc) + "\n";
}

enum class ParseResult { Ok, Missing, Broken };

ParseResult parse(Hive hive, RegNode& root) {
    auto bytes = readWholeFile(hiveFile(hive));
    // An absent or unreadable file counts as Missing, not Broken, so editHive starts from an empty
    // tree without renaming anything.
    if (!bytes) return ParseResult::Missing;
    Json::CharReaderBuilder builder;
    Json::Value doc;
    std::string errors;
    std::istringstream in(*bytes);
    // The reader throws rather than fails on a document nested deeper than its limit: broken all the same.
    try {
        if (!Json::parseFromStream(builder, in, &doc, &errors) || !doc.isObject() || !doc["root"].isObject()) {
            return ParseResult::Broken;
        }
    } catch (const Json::Exception&) {
        return ParseResult::Broken;
    }
    nodeFromJson(doc["root"], root);
    return ParseResult::Ok;
}

}  // namespace

// Different lengths return false at once; "Run" and "RUN" match, while "Run" and "Run " do not.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

RegNode* RegNode::child(std::string_view n) const {
    for (const auto& sub : subkeys) {
        if (sameName(sub->name, n)) return sub.get();
    }
    return nullptr;
}

// A new child keeps the spelling of n as given; a later call with other casing returns the same
// node without renaming it.
RegNode& RegNode::ensureChild(std::string_view n) {
    if (RegNode* existing = child(n)) return *existing;
    subkeys.push_back(std::make_unique<RegNode>());
    subkeys.back()->name = std::string(n);
    return *subkeys.back();
}

bool RegNode::removeChild(std::string_view n) {
    for (auto it = subkeys.begin(); it != subkeys.end(); ++it) {
        if (sameName((*it)->name, n)) {
            subkeys.erase(it);
            return true;
        }
    }
    return false;
}

const RegValue* RegNode::value(std::string_view n) const {
    for (const auto& [name, v] : values) {
        if (sameName(name, n)) return &v;
    }
    return nullptr;
}

void RegNode::setValue(std::string_view n, RegValue v) {
    for (auto& [name, existing] : values) {
        if (sameName(name, n)) {
            existing = std::move(v);
            return;
        }
    }
    values.emplace_back(std::string(n), std::move(v));
}

bool RegNode::removeValue(std::string_view n) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (sameName(it->first, n)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<std::string> splitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets the component after the last backslash be taken. For the five characters a,
    // backslash, backslash, b, backslash, start steps through 0, 2, 3 and 5 and yields {"a","b"};
    // an empty path yields nothing.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string hiveName(Hive hive) {
    return hive == Hive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string hiveFile(Hive hive) {
    return sysPath("registry/" + hiveName(hive) + ".json");
}

std::unique_ptr<RegNode> loadHive(Hive hive) {
    auto root = std::make_unique<RegNode>();
    RegNode parsed;
    if (parse(hive, parsed) == ParseResult::Ok) *root = std::move(parsed);
    return root;
}

RegNode* findKey(RegNode& root, std::string_view path) {
    RegNode* node = &root;
    // An empty path splits into no parts, so the root itself is returned.
    for (const auto& part : splitKeyPath(path)) {
        node = node->child(part);
        if (!node) return nullptr;
    }
    return node;
}

ErrorCode editHive(Hive hive, const std::function<bool(RegNode& root, ErrorCode& error)>& edit,
                   const std::function<void()>& afterWrite) {
    const std::string file = hiveFile(hive);
    // The lock spans the read, the edit, the write and afterWrite, so two editors of one hive
    // never interleave and neither loses the other's change.
    FileLock lock(file);
    RegNode root;
    if (parse(hive, root) == ParseResult::Broken) {
        // A hive that no longer parses (edited by hand) is kept aside for inspection and replaced by an
        // empty one, so the registry stays usable.
        std::rename(file.c_str(), (file + ".bad").c_str());
        root = RegNode{};
    }
    ErrorCode error = kOk;
    // On false nothing is written, and a broken hive set aside above stays renamed. error then
    // holds whatever edit set, or kOk if edit left it alone.
    if (!edit(root, error)) return error;
    if (!writeFileAtomic(file, serialize(hive, root))) return kErrAccessDenied;
    if (afterWrite) afterWrite();
    return kOk;
}

}  // namespace plat::detail
