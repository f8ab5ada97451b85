#include "plat/fileutil.h"
#include "tessel/SystemHelpers.h"
#include "tessel/XException.h"

namespace tessel {

std::string readBinaryFile(const std::string& path) {
    // Read through the platform so that files other processes are writing may be read too.
    auto bytes = plat::readWholeFile(path);
    if (!bytes) XTHROW(module::kCpp, 0, "ReadBinaryFileW");
    return *bytes;
}

}  // namespace tessel
