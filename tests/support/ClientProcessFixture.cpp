#include "ClientProcessFixture.h"

#include <cstdlib>

#include "plat/sysroot.h"

namespace zelktest {

void ClientProcessFixture::SetUp() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ZELK_MSGBOX_AUTO", "1", 1);
    // A double that a failing test leaves behind still ends by itself.
    ::setenv("ZELK_COMPANION_EXIT_AFTER_MS", "120000", 1);
    // A client that crashes in a test ends at once instead of waiting for someone to answer its crash report.
    ::setenv("ZELK_CRASHREPORT_AUTO", "cancel", 1);
    plat::sysRoot();  // the root exists before any program is started in it
}

}  // namespace zelktest
