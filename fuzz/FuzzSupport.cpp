/*
 * Makes a fresh temporary folder, points ZELK_SYSROOT at it, resets and reinitialises the system
 * root, and returns the folder's path.
 */
#include "FuzzSupport.h"

#include <cstdlib>
#include <string>

#include "plat/sysroot.h"

namespace fuzzsupport {

std::string useTempSysRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelk-fuzz-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the created
    // folder's path.
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    setenv("ZELK_SYSROOT", pattern.c_str(), 1);
    plat::resetSysRootCache();
    plat::initSysRoot();
    return pattern;
}

}  // namespace fuzzsupport
