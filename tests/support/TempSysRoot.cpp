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
    std::filesystem::create_directories(home());
    // Nothing a test starts may reach the real user's desktop files, NSS database or SoftHSM2 tokens.
    setVariable("ZELK_SYSROOT", path_);
    setVariable("XDG_CONFIG_HOME", configHome());
    setVariable("HOME", home());
    setVariable("SOFTHSM2_CONF", softHsmConfig());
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
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->had) {
            ::setenv(it->name.c_str(), it->value.c_str(), 1);
        } else {
            ::unsetenv(it->name.c_str());
        }
    }
    plat::resetSysRootCache();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempSysRoot::setVariable(const std::string& name, const std::string& value) {
    Saved saved{name, {}, false};
    if (const char* prev = std::getenv(name.c_str())) {
        saved.value = prev;
        saved.had = true;
    }
    saved_.push_back(saved);
    ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace zelktest
