#pragma once
// Device notifications: a window registered for a device interface class hears of every device of that
// class arriving or leaving, as bursts of WM_DEVICECHANGE messages posted to it (several per plug or unplug
// within about 100 ms, as a USB key produces them), delivered on the window's thread like any other
// message.
//
// Where the changes come from is a set of sources: the plugged keys of the system root (its usb/ folder)
// always; real USB hot-plug where libudev works; the slot events of the key module (plat/keymodule.h) where it
// can wait for them; and whatever source a layer adds with addDeviceChangeSource.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "plat/window.h"

namespace plat {

// wParam of WM_DEVICECHANGE.
constexpr uint64_t kDbtDeviceArrival = 0x8000;
constexpr uint64_t kDbtDeviceRemoveComplete = 0x8004;

// The USB device interface class.
constexpr const char* kUsbDeviceInterfaceClass = "A5DCBF10-6530-11D2-901F-00C04FB951ED";

// A burst: this many messages, this far apart.
constexpr int kDeviceChangeBurstMessages = 3;
constexpr int kDeviceChangeBurstSpacingMs = 30;

struct Guid {
    std::array<uint8_t, 16> bytes{};
    bool operator==(const Guid& other) const { return bytes == other.bytes; }
};

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hex digits of either case, braces allowed around it).
bool parseGuid(std::string_view text, Guid& out);

enum class DeviceChange { Arrival, Removal };

// One origin of device changes. start() begins reporting on a thread of the source's choosing; stop() ends
// it and returns only when no report is under way any more.
class DeviceChangeSource {
public:
    using Sink = std::function<void(DeviceChange)>;
    virtual ~DeviceChangeSource() = default;
    // False when the source cannot watch anything.
    virtual bool start(Sink sink) = 0;
    virtual void stop() = 0;
};

using DeviceChangeSourceFactory = std::function<std::unique_ptr<DeviceChangeSource>()>;

// Every registration made afterwards also listens to the sources this factory makes.
void addDeviceChangeSource(DeviceChangeSourceFactory factory);

// A live registration; destroying it ends the notifications.
class DeviceNotification {
public:
    virtual ~DeviceNotification() = default;
};

// Null when the window does not exist or no source can watch (for the USB class, the usb/ folder of the
// system root must be watchable). Other classes than the USB class register but hear of nothing.
std::unique_ptr<DeviceNotification> registerDeviceNotification(WindowHandle window, const Guid& interfaceClass);

}  // namespace plat
