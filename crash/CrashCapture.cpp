/*
 * Installs the process crash handler. The dump goes to the mapped fixed path, and the report
 * program is the one found beside this module's file.
 */
#include "CrashCapture.h"

#include <string>

#include "CrashConstants.h"
#include "plat/system.h"
#include "platform/crashhandler.h"

namespace crash {

void installCrashCapture() {
    plat::CrashHandlerConfig config;
    config.dumpPath = plat::mapWindowsPath(kDumpFile);
    const std::string self = plat::moduleFileName();
    const size_t slash = self.rfind('/');
    // If the module path has no slash, the bare program name is used.
    config.reportProgram = (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + kReportProgram;
    plat::installCrashHandler(config);
}

}  // namespace crash
