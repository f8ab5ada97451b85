// zelk-sys service: installs, removes and changes the state of services, and queries it as the client does.
#include <iostream>

#include "command.h"
#include "plat/service.h"

namespace zelksys {
namespace {

// Only two shapes are accepted: exactly three words starting with set, or exactly two starting
// with query. Anything else prints the usage.
int runService(const Args& args) {
    if (args.size() == 3 && args[0] == "set") {
        const std::string& state = args[2];
        if (state != "running" && state != "stopped" && state != "absent") {
            return usageError("state must be running, stopped or absent: " + state);
        }
        auto rc = plat::setServiceState(args[1], state);
        // An invalid-parameter answer from the platform layer is taken as a bad service name and
        // gives a usage error rather than a failure.
        if (rc == plat::kErrInvalidParameter) return usageError("not a service name: " + args[1]);
        if (rc != plat::kOk) {
            std::cerr << "zelk-sys: cannot set service " << args[1] << " (error " << rc << ")\n";
            return 1;
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "query") {
        // The state text is printed as the platform layer returns it, and the exit code is 0
        // whatever the state is.
        std::cout << plat::serviceState(args[1]) << "\n";
        return 0;
    }
    return usageError("usage: service set NAME running|stopped|absent | service query NAME");
}

const Registration kService("service", "service set NAME running|stopped|absent | service query NAME", runService);

}  // namespace
}  // namespace zelksys
