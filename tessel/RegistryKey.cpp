/*
 * Holds one open registry key; open closes any earlier key first, and writes and deletes throw on
 * failure, while queryText only logs and returns -1, so a missing or mistyped value can be read
 * without exceptions.
 */
#include "tessel/RegistryKey.h"

#include "tessel/TraceLog.h"
#include "tessel/XException.h"

namespace tessel {

void RegistryKey::open(const std::string& path, uint32_t access, plat::Hive root) {
    close();
    const plat::ErrorCode rc = plat::RegKey::open(root, path, access, key_);
    if (rc != plat::kOk) XTHROW(module::kWinReg, static_cast<int32_t>(rc), "RegOpenKeyEx regPath = %s", path.c_str());
}

void RegistryKey::close() {
    key_.close();
}

int RegistryKey::queryText(const std::string& name, std::string& out) const {
    plat::RegValue value;
    // A closed key is reported as an invalid handle instead of reaching the platform call.
    const plat::ErrorCode rc = key_.isOpen() ? key_.query(name, value) : plat::kErrInvalidHandle;
    if (rc != plat::kOk) {
        TLOG_ERROR("RegQueryValueEx cszValueName=%s, code:%d", name.c_str(), static_cast<int>(rc));
        return -1;
    }
    // Only string values are accepted; any other type fails with -1 and leaves out untouched.
    if (value.type != plat::RegType::Sz) {
        TLOG_ERROR("RegQueryValueEx cszValueName=%s, value type is not REG_SZ,is %d", name.c_str(),
                   static_cast<int>(value.type));
        return -1;
    }
    out = value.text;
    return 0;
}

void RegistryKey::setText(const std::string& name, const std::string& text) {
    // Same closed-key handling as queryText, but a failure throws, with the text in the message.
    const plat::ErrorCode rc = key_.isOpen() ? key_.setText(name, text) : plat::kErrInvalidHandle;
    if (rc != plat::kOk) {
        XTHROW(module::kWinReg, static_cast<int32_t>(rc), "RegSetValueEx cszValueName=%s sValue: %s", name.c_str(),
               text.c_str());
    }
}

void RegistryKey::deleteValue(const std::string& name) {
    const plat::ErrorCode rc = key_.isOpen() ? key_.deleteValue(name) : plat::kErrInvalidHandle;
    if (rc != plat::kOk) XTHROW(module::kWinReg, static_cast<int32_t>(rc), "RegDeleteValue cszName=%s", name.c_str());
}

}  // namespace tessel
