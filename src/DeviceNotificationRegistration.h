#pragma once
// The main window's registration for device notifications of the USB interface class, held from the
// controller's run until the controller goes, and the rule by which a device change starts a key load.
#include <cstdint>
#include <memory>

#include "plat/devnotify.h"
#include "plat/window.h"

class DeviceNotificationRegistration {
public:
    DeviceNotificationRegistration();
    ~DeviceNotificationRegistration();
    DeviceNotificationRegistration(const DeviceNotificationRegistration&) = delete;
    DeviceNotificationRegistration& operator=(const DeviceNotificationRegistration&) = delete;

    // Registers the window for the interface class. A class text that is not a GUID registers nothing and
    // logs nothing; a registration the system refuses logs "RegisterDeviceNotification Failed!" (keys are
    // then read only at start and on request). A registration held before is given up first.
    bool registerFor(plat::WindowHandle window, const char* interfaceClass = plat::kUsbDeviceInterfaceClass);
    void unregister();
    bool registered() const { return registration_ != nullptr; }

    // Whether a device-change message with this wParam is for the client: while the maker's service runs it
    // handles arriving keys itself, and only removals are left to the client. The service is asked anew for
    // every message.
    static bool concernsClient(uint64_t wParam);

private:
    std::unique_ptr<plat::DeviceNotification> registration_;
};
