#pragma once
// Key certificates in the user's personal store: the vendor's provider they are linked to, the names they
// are registered under, and the sweep that takes stale registrations out at start and at exit.
#include <string>

#include "bean/Cert.h"
#include "plat/cert.h"

namespace bean {

// The key vendor's provider: ANSI for our own provider calls, UTF-16 towards the utility library.
constexpr const char* kVendorProvider = plat::kVendorProviderName;
constexpr const char16_t* kVendorProviderW = u"ZELK USB Key RSA Full Cryptographic Provider v1.0";
// The container the registration opens first, so that the provider has the key ready.
constexpr const char* kSigningContainer = "LAB_USERCERT_SIG";
constexpr const char* kPersonalStore = "MY";
// How long the registration waits before its second try to open the key's container.
constexpr int kProviderRetryDelayMs = 1000;

// "<subject CN>(签名证书-1024)" for the four RSA kinds, in UTF-16.
std::u16string friendlyName(const Cert& cert);

// Whether the vendor's provider is installed: false (and a line in the trace log) only when the system says
// there is no such provider or it has another type. Other failures say nothing about it: true.
bool probeVendorProvider();

// Takes every certificate linked to the vendor's provider out of the personal store. Certificates without
// key-provider information are passed over. 0, or -1 when the store cannot be opened or a removal fails.
int removeKeyLinkedCerts();

}  // namespace bean
