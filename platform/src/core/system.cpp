/*
 * Answers Windows-style system queries from the Linux host: the common application data folder
 * inside the system root, the running executable's path, environment variables, the user name, and
 * whether the kernel is 64-bit. mapWindowsPath turns drive paths into paths under the system
 * root's drive_c and turns other paths into slash-separated ones.
 */
#include "plat/system.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "plat/fileutil.h"
#include "plat/sysroot.h"

namespace plat {
namespace {

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string commonAppDataFolder() {
    std::string folder = sysPath("drive_c/ProgramData");
    return makeDirs(folder) ? folder : std::string();
}

std::string moduleFileName() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminator, so n alone bounds the string.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string mapWindowsPath(std::string_view path) {
    // A path without a letter and colon in front only has its backslashes turned into slashes. The
    // drive letter itself is never used, so D: maps into drive_c just like C:.
    if (path.size() < 2 || path[1] != ':' || !isDriveLetter(path[0])) {
        std::string out(path);
        for (char& c : out) {
            if (c == '\\') c = '/';
        }
        return out;
    }
    // Resolved as Windows resolves a full path: "." dropped, ".." never climbs above the drive's root, so the
    // result always stays inside drive_c/.
    std::vector<std::string_view> parts;
    std::string_view rest = path.substr(2);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view part = rest.substr(start, end - start);
        // For example, C:\a\..\..\b keeps only b and gives drive_c/b under the system root.
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = sysPath("drive_c");
    for (auto part : parts) {
        out.push_back('/');
        out.append(part);
    }
    return out;
}

std::string environmentValue(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::string(value) : std::string();
}

bool nativeSystemIs64Bit() {
    // The machine of the running kernel, not of this build, as Windows answers for its native system.
    utsname u{};
    if (::uname(&u) != 0) return false;
    const std::string machine = u.machine;
    return machine == "x86_64" || machine == "ia64";
}

std::string userName() {
    passwd pw{};
    passwd* result = nullptr;
    std::vector<char> buf(16384);
    // Falls back to $USER, then to the numeric uid as text.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name) {
        return result->pw_name;
    }
    std::string fromEnv = environmentValue("USER");
    return fromEnv.empty() ? std::to_string(::getuid()) : fromEnv;
}

}  // namespace plat
