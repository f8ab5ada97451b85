#pragma once
// The PKCS#11 module that real keys (tokens) are read through, as the machine's settings name it:
// HKLM\SOFTWARE\Zelk\keyMiddleware\Pkcs11Module (REG_SZ). p11-kit's proxy, which reaches every module the system
// registers, when the value is missing; an empty value turns real keys off. The key libraries, the NSS mirror and
// the device notifications all follow this one setting.
#include <string>

namespace plat {

constexpr const char* kKeyMiddlewareKey = "SOFTWARE\\Zelk\\keyMiddleware";
constexpr const char* kKeyModuleValue = "Pkcs11Module";
constexpr const char* kDefaultKeyModule = "p11-kit-proxy.so";

// The module's path or file name; empty when real keys are turned off.
std::string keyModulePath();

}  // namespace plat
