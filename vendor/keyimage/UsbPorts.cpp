/*
 * Tracks which key images count as plugged in, one marker file per key under the root's usb
 * folder, each holding a token written when the key is plugged. plugKey and unplugKey create and
 * remove the marker while holding a file lock kept outside usb/, so a plug and an unplug of the
 * same key never interleave. pluggedKeys lists the markers in plug order, and stillPlugged lets a
 * caller that kept a PluggedKey tell whether the key was pulled out and plugged in again.
 */
#include "keyimage/UsbPorts.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "keyimage/KeyImage.h"
#include "plat/fileutil.h"

namespace vkey {
namespace {

std::string usbDir() {
    return currentRoot() + "/usb";
}
std::string usbEntry(std::string_view name) {
    return usbDir() + "/" + std::string(name);
}
// Kept out of usb/, where every new file looks like a device event to a watcher.
std::string plugLockPath() {
    return currentRoot() + "/keys/.usb";
}

// "<nanoseconds since the epoch> <random>": sorts by plug time and differs between plugs.
std::string newToken() {
    // The 20-digit zero padding makes text order match time order: "00000000000000000005 …" sorts
    // before "00000000000000000010 …". The random part separates two plugs in the same nanosecond.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    std::random_device rd;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%020lld %08x%08x", static_cast<long long>(ns), rd(), rd());
    return buf;
}

}  // namespace

bool plugKey(std::string_view name) {
    if (!imageExists(name)) return false;
    std::string entry = usbEntry(name);
    plat::FileLock lock(plugLockPath());
    // A key that is already plugged keeps its marker, so its token stays what earlier callers saw.
    if (plat::fileExists(entry)) return true;
    return plat::writeFileAtomic(entry, newToken());
}

bool unplugKey(std::string_view name) {
    if (!isValidImageName(name)) return false;
    plat::FileLock lock(plugLockPath());
    // unlink fails when there is no marker, which is how an unplugged key answers false.
    return ::unlink(usbEntry(name).c_str()) == 0;
}

std::vector<PluggedKey> pluggedKeys() {
    std::vector<PluggedKey> keys;
    std::string dir = usbDir();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return keys;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        // "." and "..", and markers whose image was removed, are skipped.
        if (!isValidImageName(name) || !imageExists(name)) continue;
        auto token = plat::readWholeFile(dir + "/" + name);
        if (!token) continue;  // pulled out meanwhile
        keys.push_back({name, *token});
    }
    ::closedir(d);
    std::sort(keys.begin(), keys.end(), [](const PluggedKey& a, const PluggedKey& b) {
        // The name only breaks ties between equal tokens, so the order is the same on every
        // listing.
        return a.token != b.token ? a.token < b.token : a.name < b.name;
    });
    return keys;
}

bool stillPlugged(const PluggedKey& key) {
    if (!isValidImageName(key.name)) return false;
    // Re-plugging writes a new token, so a key pulled out and plugged in again no longer matches.
    auto token = plat::readWholeFile(usbEntry(key.name));
    return token && *token == key.token;
}

}  // namespace vkey
