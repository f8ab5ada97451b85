#include "keyimage/CallGate.h"

#include <chrono>
#include <string>
#include <thread>

#include "keyimage/Codes.h"
#include "keyimage/KeyImage.h"

namespace vkey {

int gateCall(const PluggedKey* key, std::string_view call, CallKind kind) {
    if (!key) return kind == CallKind::Key ? kDeviceRemoved : kOk;
    CallFault fault;
    bool faulted = false;
    {
        ImageLock lock(key->name);
        if (!stillPlugged(*key)) return kind == CallKind::Key ? kDeviceRemoved : kOk;
        KeyImage image;
        if (loadImage(key->name, image) != LoadResult::Ok) return kind == CallKind::Key ? kDamaged : kOk;
        bool changed = false;
        auto it = image.faults.find(std::string(call));
        if (it != image.faults.end() && it->second.times != 0) {
            fault = it->second;
            faulted = true;
            if (it->second.times > 0) {
                if (--it->second.times == 0) image.faults.erase(it);
                changed = true;
            }
        }
        bool pullOut = false;
        if (kind == CallKind::Key && image.pullAfterCalls > 0) {
            pullOut = --image.pullAfterCalls == 0;
            changed = true;
        }
        if (changed) saveImage(image);
        // This call still completes; the next one finds the key gone.
        if (pullOut) unplugKey(key->name);
    }
    // Waited outside the lock, so that a slow call does not hold up other callers of the same key.
    if (faulted && fault.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    return faulted ? fault.code : kOk;
}

}  // namespace vkey
