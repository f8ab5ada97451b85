/*
 * Keeps the state of each named service as a one-line text file under the system root's services
 * folder. queryServiceStatus and serviceState read that file, finding it by exact name first and
 * then by a case-insensitive scan. setServiceState writes running or stopped atomically, or
 * deletes the file for absent. openServiceManager only checks that the folder exists.
 */
#include "plat/service.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "plat/fileutil.h"
#include "plat/sysroot.h"

namespace plat {
namespace {

constexpr std::string_view kRunningState = "running";
constexpr std::string_view kStoppedState = "stopped";
constexpr std::string_view kAbsentState = "absent";

std::string servicesDir() {
    return sysPath("services");
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A service name is one file name: nothing that could reach outside services/.
bool validName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

// The state file of a service; service names are case-insensitive, as the service manager treats them.
std::optional<std::string> findServiceFile(std::string_view name) {
    const std::string dir = servicesDir();
    const std::string exact = dir + "/" + std::string(name);
    // The exact spelling is tried first. The scan runs only when it misses, and it returns the
    // first matching entry in the order readdir yields them.
    if (fileExists(exact)) return exact;
    DIR* d = ::opendir(dir.c_str());
    // A folder that cannot be opened is reported as no such service.
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (sameName(e->d_name, name)) {
            found = dir + "/" + e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

ErrorCode openServiceManager() {
    return isDirectory(servicesDir()) ? kOk : kErrAccessDenied;
}

ErrorCode queryServiceStatus(std::string_view name, ServiceStatus& out) {
    if (ErrorCode rc = openServiceManager(); rc != kOk) return rc;
    if (!validName(name)) return kErrServiceDoesNotExist;
    auto file = findServiceFile(name);
    if (!file) return kErrServiceDoesNotExist;
    auto content = readWholeFile(*file);
    if (!content) return kErrAccessDenied;
    // Any content other than running after trimming counts as Stopped, including an empty file.
    out = trimmed(*content) == kRunningState ? ServiceStatus::Running : ServiceStatus::Stopped;
    return kOk;
}

int serviceState(std::string_view name) {
    ServiceStatus status = ServiceStatus::Stopped;
    // A running file gives 2 and any other content 3. A missing or invalid name gives 1. An
    // access-denied result gives 1 when the folder exists (the file itself failed to read), or 0
    // when the folder does not exist.
    switch (queryServiceStatus(name, status)) {
        case kOk:
            return status == ServiceStatus::Running ? 2 : 3;
        case kErrAccessDenied:
            // The manager opened but the service did not: "cannot be opened" counts as no service.
            return openServiceManager() == kOk ? 1 : 0;
        default:
            return 1;
    }
}

ErrorCode setServiceState(std::string_view name, std::string_view state) {
    if (!validName(name)) return kErrInvalidParameter;
    if (state != kRunningState && state != kStoppedState && state != kAbsentState) return kErrInvalidParameter;
    auto existing = findServiceFile(name);
    if (state == kAbsentState) {
        // Removing a service that has no file still succeeds.
        if (existing && ::unlink(existing->c_str()) != 0) return kErrAccessDenied;
        return kOk;
    }
    // An existing file is rewritten under its own spelling, so a case variant of the name never
    // creates a second file.
    const std::string file = existing ? *existing : servicesDir() + "/" + std::string(name);
    return writeFileAtomic(file, std::string(state) + "\n") ? kOk : kErrAccessDenied;
}

}  // namespace plat
