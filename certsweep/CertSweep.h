#pragma once
// One run of the cleanup tool: build the issuer list, then sweep the personal store.
#include "IssuerList.h"
#include "IssuerListBuilder.h"

namespace certsweep {

class CertSweep {
public:
    // The machine's configuration: the all-users application data folder, the key setting and the
    // built-in certificates.
    static BuilderConfig machineConfig();

    explicit CertSweep(BuilderConfig config);

    // Never throws; the tool has nobody to report to.
    void run();

    const IssuerList& issuers() const { return issuers_; }

private:
    BuilderConfig config_;
    IssuerList issuers_;
};

}  // namespace certsweep
