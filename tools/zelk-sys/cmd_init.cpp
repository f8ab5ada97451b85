// zelk-sys init: lays out a fresh machine (folders, registry keys, registered providers, services/).
#include "command.h"
#include "plat/sysroot.h"

namespace zelksys {
namespace {

int runInit(const Args& args) {
    if (!args.empty()) return usageError("init takes no arguments");
    plat::initSysRoot();
    return 0;
}

const Registration kInit("init", "init", runInit);

}  // namespace
}  // namespace zelksys
