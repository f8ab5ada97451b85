#include "CertSweep.h"

#include "BuiltinCerts.h"
#include "PolicyKey.h"
#include "StoreSweeper.h"
#include "plat/system.h"

namespace certsweep {

BuilderConfig CertSweep::machineConfig() {
    BuilderConfig config;
    config.appDataFolder = plat::commonAppDataFolder();
    config.policyKey = policyKey();
    config.signerCertBase64 = kPolicySignerCertBase64;
    config.defaultCaBase64 = kDefaultCaCertBase64;
    return config;
}

CertSweep::CertSweep(BuilderConfig config) : config_(std::move(config)) {}

void CertSweep::run() {
    try {
        if (issuers_.empty()) IssuerListBuilder(config_).build(issuers_);
        StoreSweeper(issuers_).sweep();
    } catch (...) {
        // Out of memory or a damaged store the platform layer could not read: nothing more can be done.
    }
}

}  // namespace certsweep
