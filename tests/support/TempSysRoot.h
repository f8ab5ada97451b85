#pragma once
// A fresh system root for one test: a new temporary folder set as $ZELK_SYSROOT for this process and the
// programs it starts, removed afterwards. $XDG_CONFIG_HOME points into it too, so logon entries that the
// registry mirrors as autostart files never reach the real user's desktop. The companion doubles still
// running in the root are ended with it.
#include <string>

namespace zelktest {

class TempSysRoot {
public:
    TempSysRoot();
    ~TempSysRoot();
    TempSysRoot(const TempSysRoot&) = delete;
    TempSysRoot& operator=(const TempSysRoot&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& rel) const { return path_ + "/" + rel; }
    // The $XDG_CONFIG_HOME set for the test.
    std::string configHome() const { return path_ + "/xdg-config"; }

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
    std::string previousConfig_;
    bool hadPreviousConfig_ = false;
};

}  // namespace zelktest
