#pragma once
// Real USB hot-plug as a source of device changes: libudev's monitor reports each USB device that is added or
// removed (any USB device, as the USB interface class filter on Windows lets every one through). The monitor's
// socket is waited on with poll, so nothing runs while no device comes or goes.
#include <thread>

#include "plat/devnotify.h"

struct udev;
struct udev_monitor;

namespace plat::win {

class UdevUsbSource : public DeviceChangeSource {
public:
    UdevUsbSource() = default;
    ~UdevUsbSource() override;

    // False where udev cannot be reached (no netlink socket, as in many containers).
    bool start(Sink sink) override;
    void stop() override;

private:
    void watch(Sink sink);

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace plat::win
