#pragma once
// The test helpers' one way to report an OpenSSL failure.
#include <stdexcept>
#include <string>

namespace zelktest {

inline void opensslCheck(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

}  // namespace zelktest
