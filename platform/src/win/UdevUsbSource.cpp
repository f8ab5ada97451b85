/*
 * Watches libudev's netlink monitor for USB devices and turns each "add" or "remove" action into
 * an Arrival or Removal for the sink. start builds the udev context, the filtered monitor and a
 * stop pipe, then runs watch on its own thread. stop writes a byte to the pipe, joins that thread
 * and only then releases the pipe, monitor and context.
 */
#include "win/UdevUsbSource.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::win {

UdevUsbSource::~UdevUsbSource() {
    stop();
}

bool UdevUsbSource::start(Sink sink) {
    // Calling stop first means a second start never leaves an earlier thread or handle running.
    stop();
    udev_ = udev_new();
    if (!udev_) return false;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        // stop also frees whatever part was set up; no thread exists yet, so it skips the join.
        stop();
        return false;
    }
    thread_ = std::thread([this, sink = std::move(sink)] { watch(sink); });
    return true;
}

void UdevUsbSource::stop() {
    if (thread_.joinable()) {
        const char byte = 0;
        // The write is retried on EINTR so the byte really lands and the join below can return.
        while (::write(stopPipe_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int& fd : stopPipe_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (monitor_) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    if (udev_) udev_unref(udev_);
    udev_ = nullptr;
}

void UdevUsbSource::watch(Sink sink) {
    pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the stop pipe ends the thread before further devices are reported.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) {
            // An error or hangup on the monitor socket ends the thread; other wakeups without data
            // loop back to poll.
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            continue;
        }
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (!device) continue;
        const char* action = udev_device_get_action(device);
        if (action && std::strcmp(action, "add") == 0) sink(DeviceChange::Arrival);
        if (action && std::strcmp(action, "remove") == 0) sink(DeviceChange::Removal);
        udev_device_unref(device);
    }
}

}  // namespace plat::win
