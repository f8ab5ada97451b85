#include "ClientProcessFixture.h"

#include <cstdlib>

#include "plat/process.h"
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

void ClientProcessFixture::TearDown() {
    // The process list holds only this root's programs.
    for (const plat::ProcessEntry& process : plat::processSnapshot()) {
        for (const char* name :
             {"KeyRenew.exe", "ZelkMessage.exe", "zelk_update.exe", "Cohorts.exe", "TokenProbe.exe"}) {
            if (process.exeName == name) plat::terminateProcess(process.pid, 0);
        }
    }
}

}  // namespace zelktest
