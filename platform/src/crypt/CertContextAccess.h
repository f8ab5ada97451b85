#pragma once
// What the stores need of a context beyond its public interface.
#include <string>
#include <string_view>

#include "plat/cert.h"

namespace plat::detail {

struct CertContextAccess {
    // A context for the bytes of the store entry at path. Entries were parsed when they were added, so while
    // the bytes still match the thumbprint in the entry's name a structural check stands in for the full parse,
    // which then happens on first use. Null when the bytes are not a certificate.
    static CertContextPtr fromEntry(std::string_view der, std::string_view thumbprintHex, const std::string& path);
    static const std::string& entryPath(const CertContext& cert) { return cert.storeEntry_; }
};

}  // namespace plat::detail
