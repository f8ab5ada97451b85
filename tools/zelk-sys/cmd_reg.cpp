// zelk-sys reg: reads and writes the registry hives of the system root.
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "command.h"
#include "plat/registry.h"

namespace zelksys {
namespace {

// Exit code for a key or value that does not exist; bad input answers 2 through usageError.
constexpr int kExitMissing = 1;

// Hive and subkey path split out of a command-line key such as HKLM\Software\Demo.
struct KeyArg {
    plat::Hive hive;
    std::string path;
};

// Splits at the first backslash, so "HKLM\Software\Demo" gives hive HKLM and path "Software\Demo".
// A bare "HKCU" has no backslash and yields an empty path, the hive's root. An unknown hive prefix
// gives nullopt, which every caller turns into a usage error.
std::optional<KeyArg> parseKey(const std::string& text) {
    auto slash = text.find('\\');
    auto hive = plat::parseHive(text.substr(0, slash));
    if (!hive) return std::nullopt;
    return KeyArg{*hive, slash == std::string::npos ? std::string() : text.substr(slash + 1)};
}

// Prints the message and answers kExitMissing, so a script can tell a missing key or value (1)
// from bad input (2).
int missing(const std::string& what) {
    std::cerr << "zelk-sys: " << what << "\n";
    return kExitMissing;
}

// A file-not-found code from the registry layer is reported as plainly missing, and any other code
// is printed with its number. Both paths exit 1.
int failed(const std::string& what, plat::ErrorCode rc) {
    if (rc == plat::kErrFileNotFound) return missing(what);
    std::cerr << "zelk-sys: " << what << " (error " << rc << ")\n";
    return 1;
}

// DWORDs print in decimal, so a stored 0x10 prints as 16; every other type prints its text.
std::string dataText(const plat::RegValue& v) {
    return v.type == plat::RegType::Dword ? std::to_string(v.dword) : v.text;
}

// Decimal or 0x-prefixed hexadecimal, within 32 bits.
std::optional<uint32_t> parseDword(const std::string& text) {
    // Signs and a leading space are refused up front because strtoull skips leading whitespace and
    // accepts a minus sign, which would wrap "-1" to a huge value.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return std::nullopt;
    // Needs more than two characters, so "0x" alone is parsed as decimal and is rejected when
    // strtoull stops at the 'x'.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // Rejects overflow (errno), input with no digits, trailing characters and anything above
    // 0xFFFFFFFF, such as 4294967296.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(value);
}

int query(const Args& args) {
    if (args.size() < 2 || args.size() > 3) return usageError("usage: reg query KEY [VALUE]");
    auto key = parseKey(args[1]);
    if (!key) return usageError("KEY must start with HKCU\\ or HKLM\\: " + args[1]);
    plat::RegKey reg;
    // Opened read-only. With no VALUE argument, the loop below prints every value as name TAB
    // data.
    if (auto rc = plat::RegKey::open(key->hive, key->path, plat::kKeyRead, reg); rc != plat::kOk) {
        return failed("no such key: " + args[1], rc);
    }
    if (args.size() == 3) {
        plat::RegValue v;
        if (auto rc = reg.query(args[2], v); rc != plat::kOk) {
            return failed("no such value: " + args[1] + " " + args[2], rc);
        }
        std::cout << dataText(v) << "\n";
        return 0;
    }
    for (const auto& name : reg.valueNames()) {
        plat::RegValue v;
        // A value that fails to query is skipped rather than ending the listing.
        if (reg.query(name, v) == plat::kOk) std::cout << name << "\t" << dataText(v) << "\n";
    }
    return 0;
}

int set(const Args& args) {
    bool dword = false;
    Args rest;
    // --dword may appear anywhere after the subcommand; the remaining words must be exactly KEY
    // VALUE DATA.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--dword") {
            dword = true;
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 3) return usageError("usage: reg set KEY VALUE DATA [--dword]");
    auto key = parseKey(rest[0]);
    if (!key) return usageError("KEY must start with HKCU\\ or HKLM\\: " + rest[0]);
    std::optional<uint32_t> number;
    // The number is checked before the key is opened, so a malformed DWORD is a usage error that
    // leaves the registry untouched.
    if (dword) {
        number = parseDword(rest[2]);
        if (!number) return usageError("malformed number for a DWORD: " + rest[2]);
    }
    plat::RegKey reg;
    // set never creates a key; when the key is missing, the message points the user to reg create.
    if (auto rc = plat::RegKey::open(key->hive, key->path, plat::kKeyReadWrite, reg); rc != plat::kOk) {
        return failed("no such key: " + rest[0] + " (create it with: zelk-sys reg create KEY)", rc);
    }
    auto rc = dword ? reg.setDword(rest[1], *number) : reg.setText(rest[1], rest[2]);
    if (rc != plat::kOk) return failed("cannot set " + rest[0] + " " + rest[1], rc);
    return 0;
}

int remove(const Args& args) {
    if (args.size() < 2 || args.size() > 3) return usageError("usage: reg delete KEY [VALUE]");
    auto key = parseKey(args[1]);
    if (!key) return usageError("KEY must start with HKCU\\ or HKLM\\: " + args[1]);
    if (args.size() == 2) {
        // An empty path, or one made only of backslashes as in "HKCU" or "HKCU\", names the hive
        // root and is refused.
        if (key->path.find_first_not_of('\\') == std::string::npos) {
            return usageError("a hive's root cannot be deleted: " + args[1]);
        }
        auto rc = plat::RegKey::deleteKey(key->hive, key->path);
        return rc == plat::kOk ? 0 : failed("no such key: " + args[1], rc);
    }
    // With a VALUE argument, only that value is removed and the key stays.
    plat::RegKey reg;
    if (auto rc = plat::RegKey::open(key->hive, key->path, plat::kKeyReadWrite, reg); rc != plat::kOk) {
        return failed("no such key: " + args[1], rc);
    }
    auto rc = reg.deleteValue(args[2]);
    return rc == plat::kOk ? 0 : failed("no such value: " + args[1] + " " + args[2], rc);
}

int create(const Args& args) {
    if (args.size() != 2) return usageError("usage: reg create KEY");
    auto key = parseKey(args[1]);
    if (!key) return usageError("KEY must start with HKCU\\ or HKLM\\: " + args[1]);
    plat::RegKey reg;
    auto rc = plat::RegKey::create(key->hive, key->path, reg);
    return rc == plat::kOk ? 0 : failed("cannot create key: " + args[1], rc);
}

// Each subcommand receives the full argument list with the subcommand still first, so its own
// operands start at index 1.
int runReg(const Args& args) {
    if (args.empty()) return usageError("usage: reg query|set|delete|create ...");
    const std::string& sub = args[0];
    if (sub == "query") return query(args);
    if (sub == "set") return set(args);
    if (sub == "delete") return remove(args);
    if (sub == "create") return create(args);
    return usageError("unknown reg command: " + sub);
}

// Pairs the command name reg with its usage text and runReg.
const Registration kReg("reg",
                        "reg query KEY [VALUE] | reg set KEY VALUE DATA [--dword] | reg delete KEY [VALUE] | "
                        "reg create KEY",
                        runReg);

}  // namespace
}  // namespace zelksys
