#include "PolicyKey.h"

#include "plat/registry.h"

namespace certsweep {
namespace {

// The key the authority's existing policy files are encrypted with.
constexpr const char* kDefaultPolicyKey = "w8k2p5r7c4x9e3n6b1q7h5t2";

}  // namespace

std::string policyKey() {
    plat::RegKey key;
    if (plat::RegKey::open(plat::Hive::LocalMachine, kPolicyKeyRegistryPath, plat::kKeyRead, key) != plat::kOk) {
        return kDefaultPolicyKey;
    }
    plat::RegValue value;
    if (key.query(kPolicyKeyValueName, value) != plat::kOk || value.type != plat::RegType::Sz) return kDefaultPolicyKey;
    return value.text;
}

}  // namespace certsweep
