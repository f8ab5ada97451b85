/*
 * Keeps the current user's Run value in step with the auto-start setting and the service's state:
 * apply decides, set writes or deletes the value.
 */
#include "LogonEntry.h"

#include "plat/registry.h"
#include "plat/service.h"
#include "plat/system.h"
#include "tessel/RegistryKey.h"

namespace {

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kValueName = "ZELKCertManager";
constexpr const char* kServiceName = "ZelkSvrFramework";
// plat::serviceState: 1 is "no such service".
constexpr int kServiceAbsent = 1;

}  // namespace

std::string LogonEntry::commandLine(const std::string& executable) {
    return "\"" + executable + "\" -silent";
}

void LogonEntry::set(bool remove) {
    tessel::RegistryKey key;
    key.open(kRunKey, plat::kKeyReadWrite, plat::Hive::CurrentUser);
    if (remove) {
        std::string current;
        // Only a value that can be read is deleted; an unreadable one is left alone.
        if (key.queryText(kValueName, current) == 0) key.deleteValue(kValueName);
        return;
    }
    key.setText(kValueName, commandLine(plat::moduleFileName()));
}

void LogonEntry::apply(bool autoRun) {
    // Example: service absent and autoRun true writes the entry; every other combination removes
    // it.
    const bool serviceAbsent = plat::serviceState(kServiceName) == kServiceAbsent;
    set(!(serviceAbsent && autoRun));
}
