#include "TempSysRoot.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "plat/process.h"
#include "plat/sysroot.h"

namespace zelktest {

TempSysRoot::TempSysRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelk-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    if (const char* prev = std::getenv("ZELK_SYSROOT")) {
        previous_ = prev;
        hadPrevious_ = true;
    }
    ::setenv("ZELK_SYSROOT", path_.c_str(), 1);
    if (const char* prev = std::getenv("XDG_CONFIG_HOME")) {
        previousConfig_ = prev;
        hadPreviousConfig_ = true;
    }
    ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    plat::resetSysRootCache();
}

TempSysRoot::~TempSysRoot() {
    // The companion doubles a test's client started in this root go with it (the update program, for one,
    // starts with every client and runs until it is ended). The process list holds this root's programs only.
    plat::resetSysRootCache();
    for (const plat::ProcessEntry& process : plat::processSnapshot()) {
        for (const char* name :
             {"KeyRenew.exe", "ZelkMessage.exe", "zelk_update.exe", "Cohorts.exe", "TokenProbe.exe"}) {
            if (process.exeName == name) plat::terminateProcess(process.pid, 0);
        }
    }
    if (hadPrevious_) {
        ::setenv("ZELK_SYSROOT", previous_.c_str(), 1);
    } else {
        ::unsetenv("ZELK_SYSROOT");
    }
    if (hadPreviousConfig_) {
        ::setenv("XDG_CONFIG_HOME", previousConfig_.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    plat::resetSysRootCache();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace zelktest
