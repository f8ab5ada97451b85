/*
 * Mirrors the current user's Run key into XDG autostart entries. The registry code asks isRunKey
 * whether a write touches that key, then calls mirrorRunValue. mirrorRunValue turns the value's
 * command line into a .desktop file named by autostartFile, or removes that file. A Windows
 * program path is mapped into the system root's drive_c so the desktop can run it.
 */
#include "autostart.h"

#include <unistd.h>

#include <cstdlib>

#include "cmdline.h"
#include "plat/fileutil.h"
#include "plat/system.h"
#include "registry_store.h"

namespace plat::detail {
namespace {

constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

bool safeInFileName(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// A program named by a Windows path lives inside the system root's drive_c/.
bool isWindowsPath(std::string_view p) {
    return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

}  // namespace

bool isRunKey(Hive hive, std::string_view path) {
    // Only the current user's hive is mirrored. The path must have exactly as many parts as the
    // Run key, each equal under sameName, so a subkey of Run is not a Run key.
    if (hive != Hive::CurrentUser) return false;
    auto want = splitKeyPath(kRunKeyPath);
    auto got = splitKeyPath(path);
    if (want.size() != got.size()) return false;
    for (size_t i = 0; i < want.size(); ++i) {
        if (!sameName(want[i], got[i])) return false;
    }
    return true;
}

std::string autostartDir() {
    // XDG_CONFIG_HOME counts only when absolute; a relative or empty value falls back to HOME, and
    // without HOME to /tmp.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/autostart";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/autostart";
}

std::string autostartFile(std::string_view valueName) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string name = "zelk-";
    for (unsigned char c : valueName) {
        if (safeInFileName(c)) {
            name.push_back(static_cast<char>(c));
        } else {
            // Every other byte becomes %XX in uppercase hex, so the value "My App" gives
            // zelk-My%20App.desktop.
            name.push_back('%');
            name.push_back(kHex[c >> 4]);
            name.push_back(kHex[c & 0xF]);
        }
    }
    return autostartDir() + "/" + name + ".desktop";
}

void mirrorRunValue(std::string_view valueName, const RegValue* value) {
    const std::string file = autostartFile(valueName);
    std::vector<std::string> argv;
    if (value && value->type == RegType::Sz) argv = splitCommandLine(value->text);
    if (argv.empty() || argv[0].empty()) {
        ::unlink(file.c_str());
        return;
    }
    // "C:\Tools\a.exe" -q gives argv[0] <root>/drive_c/Tools/a.exe; a Linux path stays as written.
    if (isWindowsPath(argv[0])) argv[0] = mapWindowsPath(argv[0]);
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=" + desktopStringValue(valueName) + "\n";
    entry += "Exec=" + desktopExecLine(argv) + "\n";
    entry += "Terminal=false\n";
    entry += "X-GNOME-Autostart-enabled=true\n";
    // Best effort: the registry value is what counts; a desktop without autostart loses only the mirror.
    writeFileAtomic(file, entry);
}

}  // namespace plat::detail
