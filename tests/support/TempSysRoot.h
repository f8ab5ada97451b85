#pragma once
// A fresh system root for one test: a new temporary folder set as $ZELK_SYSROOT for this process and the
// programs it starts, removed afterwards.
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

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace zelktest
