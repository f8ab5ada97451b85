#pragma once
// Removes from the current user's personal store ("MY") the certificates whose issuer is listed and whose
// private key lives in a provider that is not Microsoft's, such as the key vendor's.
#include "IssuerList.h"

namespace certsweep {

class StoreSweeper {
public:
    explicit StoreSweeper(const IssuerList& issuers) : issuers_(issuers) {}

    // 0 when every certificate was looked at; -1 when the store could not be opened or a deletion failed,
    // which ends the sweep (what was deleted stays deleted).
    int sweep() const;

private:
    const IssuerList& issuers_;
};

}  // namespace certsweep
