#pragma once
// The registry: one file per hive under <root>/registry. Key paths are case-insensitive and use "\"
// as separator; keys must exist to be opened. Values are REG_SZ (UTF-8 text here) or REG_DWORD.
//
// Setting or deleting a value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run also mirrors it as an
// XDG autostart entry ($XDG_CONFIG_HOME/autostart/zelk-<value name>.desktop), since that value is what starts
// a program at logon.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/errors.h"

namespace plat {

enum class Hive { CurrentUser, LocalMachine };

enum class RegType : uint32_t { None = 0, Sz = 1, Dword = 4 };

constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyWrite = 0x20006;
constexpr uint32_t kKeyReadWrite = kKeyRead | kKeyWrite;

struct RegValue {
    RegType type = RegType::None;
    std::string text;    // RegType::Sz
    uint32_t dword = 0;  // RegType::Dword
};

// "HKCU" / "HKEY_CURRENT_USER" / "HKLM" / "HKEY_LOCAL_MACHINE" (any case) → hive.
std::optional<Hive> parseHive(std::string_view name);

// An open key. Each operation reads or rewrites the hive file under its lock, so values written by other
// processes are seen at once and a killed writer never leaves a damaged hive.
class RegKey {
public:
    RegKey() = default;

    // kErrFileNotFound (2) when the key does not exist. A write through a key opened without write
    // access answers kErrAccessDenied (5).
    static ErrorCode open(Hive hive, std::string_view path, uint32_t access, RegKey& out);
    // Creates the key and its missing parents, or opens it; always with read and write access.
    static ErrorCode create(Hive hive, std::string_view path, RegKey& out);
    // Deletes the key with its values and subkeys; kErrFileNotFound when missing.
    static ErrorCode deleteKey(Hive hive, std::string_view path);

    bool isOpen() const { return open_; }
    void close() { open_ = false; }

    // kErrFileNotFound when the value is missing (or the key has gone meanwhile).
    ErrorCode query(std::string_view name, RegValue& out) const;
    ErrorCode setText(std::string_view name, std::string_view text);
    ErrorCode setDword(std::string_view name, uint32_t value);
    ErrorCode deleteValue(std::string_view name);

    std::vector<std::string> valueNames() const;
    std::vector<std::string> subkeyNames() const;

    Hive hive() const { return hive_; }
    const std::string& path() const { return path_; }

private:
    Hive hive_ = Hive::CurrentUser;
    std::string path_;
    uint32_t access_ = 0;
    bool open_ = false;
};

}  // namespace plat
