#pragma once
// A registry key held open for the life of the object. Failures raise XException with the module tag
// "win_reg" and the system's error code, except queries, which log and answer -1.
#include <cstdint>
#include <string>

#include "plat/registry.h"

namespace tessel {

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The key must exist. access: plat::kKeyRead, kKeyWrite or kKeyReadWrite.
    void open(const std::string& path, uint32_t access, plat::Hive root);
    void close();

    // 0 and the text; -1 (with one error line in the trace log) when the value is missing, unreadable or not
    // a text value.
    int queryText(const std::string& name, std::string& out) const;
    void setText(const std::string& name, const std::string& text);
    void deleteValue(const std::string& name);

    bool isOpen() const { return key_.isOpen(); }

private:
    plat::RegKey key_;
};

}  // namespace tessel
