/*
 * Resolves the system root from ZELK_SYSROOT, then XDG_DATA_HOME, then HOME, along with the run
 * folder that belongs to it, and caches both under g_mutex. The first sysRoot call on a root
 * without the done marker runs initSysRoot. initSysRoot creates the folder layout and the registry
 * defaults under a file lock and writes the marker last. runDir and sysPath build on sysRoot, and
 * resetSysRootCache makes the next call resolve both again.
 */
#include "plat/sysroot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <mutex>

#include "plat/fileutil.h"
#include "sysroot_init.h"

namespace plat {
namespace {

std::mutex g_mutex;
std::string g_root;
std::string g_run;

std::string absolute(std::string p) {
    if (!p.empty() && p[0] != '/') {
        char buf[4096];
        if (::getcwd(buf, sizeof buf)) p = std::string(buf) + "/" + p;
    }
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string resolveRoot() {
    if (const char* env = std::getenv("ZELK_SYSROOT"); env && *env) return absolute(env);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return absolute(std::string(xdg) + "/zelk/sysroot");
    const char* home = std::getenv("HOME");
    return absolute(std::string(home && *home ? home : "/tmp") + "/.local/share/zelk/sysroot");
}

// Written last by initSysRoot: a root without it may be half made by another process, whose init lock the
// next initSysRoot waits for (folders alone do not tell, they come first).
constexpr const char* kInitDoneMarker = "/.initialized";

// Unix socket paths hold at most 107 bytes; endpoint names inside run/ take about 30.
constexpr size_t kMaxRunDirLength = 70;

std::string resolveRunDir(const std::string& root) {
    std::string run = root + "/run";
    // A run path longer than 70 bytes is replaced by a folder named from the uid and a hash of the
    // root, placed under XDG_RUNTIME_DIR or /tmp.
    if (run.size() <= kMaxRunDirLength) return run;
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string parent = base && *base ? base : "/tmp";
    size_t h = std::hash<std::string>{}(root);
    char name[64];
    std::snprintf(name, sizeof name, "/zelk-%u-%016zx", static_cast<unsigned>(::getuid()), h);
    return parent + name;
}

void ensureRunDir(const std::string& run) {
    // The chmod after it sets 0700 whether or not makeDirs has just created the folder.
    makeDirs(run, 0700);
    ::chmod(run.c_str(), 0700);
}

}  // namespace

std::string sysRoot() {
    std::string root;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_root.empty()) return g_root;
        root = resolveRoot();
    }
    // g_mutex is released before this check and the init, because initSysRoot calls sysRoot again.
    // g_root is stored first so that the nested call returns at once instead of recursing.
    bool fresh = !fileExists(root + kInitDoneMarker);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_root = root;
        g_run = resolveRunDir(root);
    }
    if (fresh) initSysRoot();
    ensureRunDir(runDir());
    return root;
}

std::string sysPath(std::string_view rel) { return sysRoot() + "/" + std::string(rel); }

std::string runDir() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_run.empty()) return g_run;
    }
    sysRoot();
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_run;
}

void resetSysRootCache() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_root.clear();
    g_run.clear();
}

void initSysRoot() {
    const std::string root = sysRoot();
    FileLock lock(root + "/.init");
    for (const char* dir : {"drive_c/ProgramData/Zelk/config", "drive_c/ProgramData/Zelk/log",
                            "drive_c/ProgramData/NKPCA_VIVAZOV", "registry", "stores", "crypto", "keys", "usb",
                            "services"}) {
        makeDirs(root + "/" + dir);
    }
    ensureRunDir(runDir());
    detail::initRegistryDefaults();
    writeFileAtomic(root + kInitDoneMarker, "");
}

}  // namespace plat
