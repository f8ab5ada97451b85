// A hive file as a hand edit or another program may have left it: opening, reading and writing keys must
// never end the process, and a value written must read back.
#include <string>

#include "FuzzSupport.h"
#include "plat/fileutil.h"
#include "plat/registry.h"

namespace {

std::string gHiveFile;

void walk(plat::Hive hive, const std::string& path, int depth) {
    plat::RegKey key;
    if (plat::RegKey::open(hive, path, plat::kKeyRead, key) != 0) return;
    for (const std::string& name : key.valueNames()) {
        plat::RegValue value;
        key.query(name, value);
    }
    if (depth >= 4) return;
    for (const std::string& sub : key.subkeyNames()) walk(hive, path.empty() ? sub : path + "\\" + sub, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gHiveFile = fuzzsupport::useTempSysRoot() + "/registry/HKEY_CURRENT_USER.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_CHECK(plat::writeFileAtomic(gHiveFile, std::string(reinterpret_cast<const char*>(data), size)));
    const plat::Hive hive = plat::Hive::CurrentUser;
    walk(hive, "", 0);

    plat::RegKey key;
    FUZZ_CHECK(plat::RegKey::create(hive, "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup", key) == 0);
    FUZZ_CHECK(key.setText("USER_CERT_TRUSTID", "9110000071092841XA") == 0);
    plat::RegValue value;
    FUZZ_CHECK(key.query("USER_CERT_TRUSTID", value) == 0);
    FUZZ_CHECK(value.type == plat::RegType::Sz && value.text == "9110000071092841XA");
    FUZZ_CHECK(key.setDword("Count", 7) == 0);
    FUZZ_CHECK(key.query("count", value) == 0 && value.type == plat::RegType::Dword && value.dword == 7);
    return 0;
}
