#include "sysroot_init.h"

namespace plat::detail {

void initRegistryDefaults() {}

}  // namespace plat::detail
