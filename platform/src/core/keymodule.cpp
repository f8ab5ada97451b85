/*
 * Returns the machine hive's configured key module path, or kDefaultKeyModule when the key, value
 * or text type is missing.
 */
#include "plat/keymodule.h"

#include "plat/registry.h"

namespace plat {

std::string keyModulePath() {
    RegKey key;
    RegValue value;
    if (RegKey::open(Hive::LocalMachine, kKeyMiddlewareKey, kKeyRead, key) != kOk ||
        key.query(kKeyModuleValue, value) != kOk || value.type != RegType::Sz) {
        return kDefaultKeyModule;
    }
    return value.text;
}

}  // namespace plat
