#pragma once
// The triple-DES key of the policy file is a machine setting, so that a site can change it without a new
// build: the REG_SZ value HKLM\SOFTWARE\Zelk\certsweep\PolicyKey. When the key or the value is missing,
// or the value is not text, the key every policy so far was made with applies. Never logged or printed.
#include <string>

namespace certsweep {

constexpr const char* kPolicyKeyRegistryPath = "SOFTWARE\\Zelk\\certsweep";
constexpr const char* kPolicyKeyValueName = "PolicyKey";

// The setting's value (24 characters when usable) or the default.
std::string policyKey();

}  // namespace certsweep
