#pragma once
// What the companion doubles recorded in a system root: their starts (with arguments and process id) and
// the window messages they received.
#include <cstdint>
#include <string>
#include <vector>

namespace zelktest {

struct CompanionStart {
    uint32_t pid = 0;
    std::vector<std::string> args;
};

// Starts of the double `name` ("KeyRenew.exe") recorded in the root, in order.
std::vector<CompanionStart> companionStarts(const std::string& root, const std::string& name);
// Message numbers the double received, in order.
std::vector<uint32_t> companionMessages(const std::string& root, const std::string& name);

}  // namespace zelktest
