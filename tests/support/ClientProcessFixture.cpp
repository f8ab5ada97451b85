#include "ClientProcessFixture.h"

#include <cstdlib>

#include "plat/sysroot.h"

namespace zelktest {

void ClientProcessFixture::SetUp() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ZELK_MSGBOX_AUTO", "1", 1);
    plat::sysRoot();  // the root exists before any program is started in it
}

}  // namespace zelktest
