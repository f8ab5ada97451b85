/*
 * Thin calls into the platform layer for the thread id and user name, plus the executable's
 * folder.
 */
#include "ProcessIdentity.h"

#include "plat/process.h"
#include "plat/system.h"

namespace tessel::detail {

uint32_t currentThreadIdentifier() {
    return plat::currentThreadId();
}

std::string logonUserName() {
    return plat::userName();
}

std::string executableFolderPath() {
    const std::string module = plat::moduleFileName();
    // Only '/' counts: "/opt/app/tool" gives "/opt/app"; "/tool" and a name without a slash give
    // "".
    const size_t slash = module.rfind('/');
    return slash == std::string::npos ? std::string() : module.substr(0, slash);
}

}  // namespace tessel::detail
