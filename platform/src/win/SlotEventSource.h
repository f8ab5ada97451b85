#pragma once
// Tokens arriving and leaving as the PKCS#11 module of real keys reports them (plat/keymodule.h), for modules
// that support C_WaitForSlotEvent: a thread waits in it, blocked, and reports each slot event. Modules without
// it are left to the USB hot-plug source; p11-kit's proxy answers a look without blocking but not a blocking
// wait, so its thread ends at once and lets go of the module.
//
// The module is shared with the key libraries in this process: initialising it again after they finalised it is
// normal, and stopping finalises it to wake the waiting thread, after which the key libraries initialise it
// again on their next call.
#include <memory>

#include "plat/devnotify.h"

namespace plat::win {

class SlotEventSource : public DeviceChangeSource {
public:
    SlotEventSource() = default;
    ~SlotEventSource() override;

    // False when no module is set, it cannot be loaded or initialised, or it cannot wait for slot events.
    bool start(Sink sink) override;
    void stop() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace plat::win
