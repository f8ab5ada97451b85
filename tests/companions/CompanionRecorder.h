#pragma once
// What a companion double leaves behind for tests: one line per start in <root>/companions/<name>.log and
// one line per received window message in <root>/companions/<name>.messages.
#include <string>
#include <vector>

#include "plat/window.h"

class CompanionRecorder {
public:
    explicit CompanionRecorder(std::string name);

    // {"name":"KeyRenew.exe","pid":1234,"args":["-slient"]}
    void recordStart(const std::vector<std::string>& args) const;
    // message<TAB>wParam<TAB>lParam, decimal
    void recordMessage(const plat::WinMessage& message) const;

private:
    void append(const std::string& file, const std::string& line) const;

    std::string name_;
    std::string folder_;
};
