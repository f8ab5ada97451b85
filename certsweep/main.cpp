// certsweep: removes the key certificates that the client registered from the current user's personal
// store. It is run by the authority's setup, takes no arguments, prints nothing and always exits with 0.
#include "CertSweep.h"

namespace {

// The program's version record, kept in the section ".zelk_version" where an installer (or
// `readelf -p .zelk_version certsweep`) finds it: file and product version, and the file description and
// product name, "certificate cleanup tool".
__attribute__((section(".zelk_version"), used)) const char kVersionInfo[] =
    "FileVersion=1.0.0.2\n"
    "ProductVersion=1.0.0.2\n"
    "FileDescription=证书清理工具\n"
    "ProductName=证书清理工具\n";

}  // namespace

int main() {
    try {
        certsweep::CertSweep sweep(certsweep::CertSweep::machineConfig());
        sweep.run();
    } catch (...) {
        // The setup that runs the tool looks at no result.
    }
    return 0;
}
