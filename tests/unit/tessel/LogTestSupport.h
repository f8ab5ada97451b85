#pragma once
// A fixed local time zone and a fixed moment, so that log lines can be compared byte for byte.
#include <cstdlib>
#include <ctime>
#include <string>

#include "plat/fileutil.h"

namespace logtest {

// 2014-03-05 14:13:20 in China Standard Time.
constexpr std::time_t kMarch2014 = 1394000000;
constexpr const char* kMarch2014Field = "[2014-03-05 14:13:20]";

inline void useChinaTime() {
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
}

inline std::string readFile(const std::string& path) {
    return plat::readWholeFile(path).value_or("<missing>");
}

}  // namespace logtest
