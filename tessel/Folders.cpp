#include "tessel/Folders.h"

#include "plat/system.h"

namespace tessel {
namespace {
constexpr const char* kSharedFolderName = "Zelk";
constexpr const char* kFallbackSharedFolder = "C:\\ProgramData\\Zelk\\";
}  // namespace

// Yields the running module's folder with its trailing slash. For a path with no '/', it returns
// false and leaves out untouched.
bool executableFolder(std::string& out) {
    const std::string module = plat::moduleFileName();
    const size_t slash = module.rfind('/');
    if (module.empty() || slash == std::string::npos) return false;
    out = module.substr(0, slash + 1);
    return true;
}

std::string sharedDataFolderWithSeparator() {
    const std::string common = plat::commonAppDataFolder();
    // With no common folder, this gives a fixed mapped path, while sharedDataFolder returns -1
    // instead.
    if (common.empty()) return plat::mapWindowsPath(kFallbackSharedFolder);
    return common + "/" + kSharedFolderName + "/";
}

int sharedDataFolder(std::string& out) {
    const std::string common = plat::commonAppDataFolder();
    if (common.empty()) return -1;
    out = common + "/" + kSharedFolderName;
    return 0;
}

}  // namespace tessel
