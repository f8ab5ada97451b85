// Name texts as the key library hands them over (GBK, with separators inside values, blanks and odd
// bytes): the lookup answers 0 with a value taken from the text, or -1 with an empty value, and never
// reads outside the text.
#include <string>

#include "FuzzSupport.h"
#include "bean/CertHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::Input in(data, size);
    const std::string key(in.piece());
    const std::string name(in.rest());
    std::string value = "stale";
    const int rc = bean::dnField(name, key, value);
    FUZZ_CHECK(rc == 0 || rc == -1);
    if (rc == -1) {
        FUZZ_CHECK(value.empty());
        return 0;
    }
    FUZZ_CHECK(name.find(key) != std::string::npos || key.empty());
    FUZZ_CHECK(name.find(value) != std::string::npos);
    return 0;
}
