#pragma once
// The check every library call passes first: is the key still there, and is a fault injected for this call?
#include <string_view>

#include "keyimage/UsbPorts.h"

namespace vkey {

enum class CallKind {
    Key,      // talks to the key: needs it plugged, counts towards an injected pull-out
    Offline,  // works without the key (parsing, store); still answers injected faults of the key in use
};

// kOk to go on with the call; otherwise the result to answer: kDeviceRemoved when a Key call finds the key
// pulled out (or plugged in again since it was opened), kDamaged when its image cannot be read, or the
// injected fault's code. An injected delay is waited before returning. A null key (none plugged) lets an
// Offline call go on.
int gateCall(const PluggedKey* key, std::string_view call, CallKind kind);

}  // namespace vkey
