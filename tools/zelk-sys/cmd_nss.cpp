// zelk-sys nss: what the user's NSS database ($HOME/.pki/nssdb) holds, as NSS programs see it.
#include <iostream>

#include "command.h"
#if __has_include("plat/nssmirror.h")
#include "plat/nssmirror.h"
#endif

namespace zelksys {
namespace {

// The parenthesized part describes the output: tab-separated lines for certificates or for
// modules.
constexpr const char* kUsage =
    "nss list | nss modules   (list: nickname<TAB>trust, a line per certificate, the tokens' included;\n"
    "                          modules: name<TAB>library, a line per registered module)";

int nssCommand(const Args& args) {
    // Takes exactly one argument, "list" or "modules"; anything else is a usage error.
    if (args.size() != 1 || (args[0] != "list" && args[0] != "modules")) return usageError("nss list | nss modules");
#if __has_include("plat/nssmirror.h")
    std::vector<plat::NssCertLine> certs;
    std::vector<plat::NssModuleLine> modules;
    std::string error;
    // Both lists are always filled, even though only the one asked for is printed. A failure
    // prints the error and exits with 1.
    if (!plat::listNss(certs, modules, error)) {
        std::cerr << "zelk-sys: " << error << "\n";
        return 1;
    }
    if (args[0] == "list") {
        for (const auto& c : certs) std::cout << c.nickname << "\t" << c.trust << "\n";
    } else {
        for (const auto& m : modules) std::cout << m.name << "\t" << m.library << "\n";
    }
    return 0;
#else
    // Without the NSS header the command still registers but always fails with exit code 1.
    std::cerr << "zelk-sys: built without NSS\n";
    return 1;
#endif
}

// Registers the command during static initialization under the name "nss".
const Registration registration("nss", kUsage, nssCommand);

}  // namespace
}  // namespace zelksys
