// zelk-sys version set VERSION TYPE: writes the product-version file OFile.dat into the shared data folder,
// enciphered with the version-file key setting, as the client reads it.
#include <iostream>

#include "VersionFile.h"
#include "command.h"
#include "plat/fileutil.h"
#include "plat/system.h"

namespace zelksys {
namespace {

int runVersion(const Args& args) {
    if (args.size() != 3 || args[0] != "set") return usageError("usage: version set VERSION TYPE");
    const auto file =
        version::encryptVersionFile(version::versionDocument(args[1], args[2]), version::versionFileKey());
    if (!file) {
        std::cerr << "zelk-sys: version set: the version-file key setting is not 24 characters\n";
        return 1;
    }
    const std::string path = plat::commonAppDataFolder() + "/Zelk/" + version::kFileName;
    if (!plat::writeFileAtomic(path, *file)) {
        std::cerr << "zelk-sys: version set: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

const Registration kVersion("version", "version set VERSION TYPE", runVersion);

}  // namespace
}  // namespace zelksys
