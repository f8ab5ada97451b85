#pragma once
// A fresh system root for one test: a new temporary folder set as $ZELK_SYSROOT for this process and the
// programs it starts, removed afterwards. $XDG_CONFIG_HOME, $HOME and $SOFTHSM2_CONF point into it too, so
// logon entries that the registry mirrors as autostart files, the user's NSS database and SoftHSM2's tokens
// never reach the real user's files, and tests never share tokens. The companion doubles
// still running in the root are ended with it.
#include <string>
#include <vector>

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
    // The $HOME set for the test (the NSS database is home() + "/.pki/nssdb").
    std::string home() const { return path_ + "/home"; }
    // The $SOFTHSM2_CONF set for the test; zelk-sys token writes it on first use.
    std::string softHsmConfig() const { return path_ + "/softhsm2/softhsm2.conf"; }

private:
    struct Saved {
        std::string name;
        std::string value;
        bool had;
    };
    void setVariable(const std::string& name, const std::string& value);

    std::string path_;
    std::vector<Saved> saved_;
};

}  // namespace zelktest
