/*
 * Holds one device-notification registration for a window and decides which device-change messages
 * should start a key load. A new registration replaces the old one, and the destructor gives up
 * whatever is held.
 */
#include "DeviceNotificationRegistration.h"

#include "KeyLoadNames.h"
#include "plat/service.h"
#include "tessel/TraceLog.h"

DeviceNotificationRegistration::DeviceNotificationRegistration() = default;

DeviceNotificationRegistration::~DeviceNotificationRegistration() {
    unregister();
}

bool DeviceNotificationRegistration::registerFor(plat::WindowHandle window, const char* interfaceClass) {
    // The old registration is dropped first, so a failed new one leaves none held.
    unregister();
    plat::Guid guid;
    if (!plat::parseGuid(interfaceClass ? interfaceClass : "", guid)) return false;
    registration_ = plat::registerDeviceNotification(window, guid);
    if (!registration_) {
        TLOG_INFO("RegisterDeviceNotification Failed!");
        return false;
    }
    return true;
}

void DeviceNotificationRegistration::unregister() {
    registration_.reset();
}

bool DeviceNotificationRegistration::concernsClient(uint64_t wParam) {
    // Any service state other than running, including the service's absence, passes every message
    // on to the client.
    if (plat::serviceState(keyload::kMakerService) != keyload::kServiceRunning) return true;
    return wParam == plat::kDbtDeviceRemoveComplete;
}
