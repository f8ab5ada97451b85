/*
 * Process, shell and environment helpers over the plat layer; openFile throws on a shell failure,
 * while openInInternetExplorer returns the raw shell code for the caller to test.
 */
#include "tessel/SystemHelpers.h"

#include <QString>

#include "plat/process.h"
#include "plat/shell.h"
#include "plat/system.h"
#include "tessel/XException.h"

namespace tessel {
namespace {
constexpr const char* kOpenVerb = "open";
// A shell result of 32 or less counts as failure.
constexpr int kShellSuccessAbove = 32;
constexpr const char* kSystemDriveVariable = "SystemDrive";
constexpr const char* kDefaultSystemDrive = "C:";
constexpr const char* kExplorer64 = "%1\\Program Files (x86)\\Internet Explorer\\iexplore.exe";
constexpr const char* kExplorer32 = "%1\\Program Files\\Internet Explorer\\iexplore.exe";
}  // namespace

bool isProcessRunning(const std::string& exeName) {
    for (const plat::ProcessEntry& p : plat::processSnapshot()) {
        // An exact, case-sensitive comparison of the whole executable name.
        if (p.exeName == exeName) return true;
    }
    return false;
}

void openFile(const std::string& path) {
    const int rc = plat::shellExecute(kOpenVerb, path, "", "");
    if (rc <= kShellSuccessAbove) XTHROW(module::kWinReg, rc, "ShellExecute,file:%s", path.c_str());
}

std::string environmentValue(const std::string& name) {
    return plat::environmentValue(name);
}

bool isNative64BitSystem() {
    return plat::nativeSystemIs64Bit();
}

std::string internetExplorerPath(bool consider64Bit) {
    std::string drive = environmentValue(kSystemDriveVariable);
    if (drive.empty()) drive = kDefaultSystemDrive;
    const char* pattern = consider64Bit && isNative64BitSystem() ? kExplorer64 : kExplorer32;
    // The drive replaces %1: with SystemDrive unset, consider64Bit true and a 64-bit system, the
    // result is C:\Program Files (x86)\Internet Explorer\iexplore.exe.
    return QString::fromLatin1(pattern).arg(QString::fromStdString(drive)).toStdString();
}

int openInInternetExplorer(const std::string& address, bool consider64Bit) {
    return plat::shellExecute(kOpenVerb, internetExplorerPath(consider64Bit), address, "");
}

}  // namespace tessel
