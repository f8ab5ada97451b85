#pragma once
// The authority's root and intermediate CA certificates, carried in the resource tree and added to the
// machine's "ROOT" and "CA" stores at every start. Failures are traced on standard output, never raised:
// the client works without them, only the chain is not shown as trusted.
#include <string_view>

namespace bean {

constexpr int kRootStore = 1;
constexpr int kCaStore = 2;
constexpr int kRootCertCount = 4;
constexpr int kCaCertCount = 8;
constexpr const char* kRootCertPattern = ":/ca2015/root/cert_%1";
constexpr const char* kCaCertPattern = ":/ca2015/ca/cert_%1";

// Adds the four root and eight CA certificates; a resource that is missing is passed over. Then mirrors them
// into the user's NSS database (plat/nssmirror.h); its failures go to the trace log.
void importAuthorityCerts();

// Adds one DER certificate to "ROOT" (kRootStore) or "CA" (any other value) of the machine, unless the same
// or a newer one is there. Empty bytes do nothing.
void addToSystemStore(std::string_view der, int store);

}  // namespace bean
