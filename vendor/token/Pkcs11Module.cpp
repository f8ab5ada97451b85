#include "token/Pkcs11Module.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "plat/keymodule.h"
#include "plat/registry.h"
#include "plat/sysroot.h"

namespace vtoken {
namespace {

struct Module {
    std::string path;
    void* handle = nullptr;
    CK_FUNCTION_LIST* functions = nullptr;
    std::atomic<bool> initialized{false};
    bool attempted = false;  // a load of `path` was tried

    void clear() {
        path.clear();
        handle = nullptr;
        functions = nullptr;
        initialized = false;
        attempted = false;
    }
};

std::shared_mutex g_lock;
Module g_module;            // guarded by g_lock
std::mutex g_reinitMutex;   // one reinitialize at a time among the holders of the shared lock
std::string g_lastFailure;  // the last load failure reported, so that a broken module is not reported at every call

void report(const std::string& what) {
    if (what == g_lastFailure) return;
    g_lastFailure = what;
    std::fprintf(stderr, "zelk token source: %s\n", what.c_str());
}

bool initialize(Module& m) {
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = m.functions->C_Initialize(&args);
    // Already initialised by another user in this process (NSS, or a watcher): usable all the same.
    m.initialized = rv == CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (!m.initialized)
        report("C_Initialize of " + m.path + " failed: 0x" + [&] {
            char hex[32];
            std::snprintf(hex, sizeof hex, "%lX", static_cast<unsigned long>(rv));
            return std::string(hex);
        }());
    return m.initialized;
}

void finalize(Module& m) {
    if (m.functions && m.initialized) {
        // CKR_CRYPTOKI_NOT_INITIALIZED (someone else finalised it) leaves the same state as success.
        const CK_RV rv = m.functions->C_Finalize(nullptr);
        (void)rv;
    }
    m.initialized = false;
}

void unload(Module& m) {
    finalize(m);
    if (m.handle) ::dlclose(m.handle);
    m.clear();
}

bool load(Module& m, const std::string& path) {
    m.path = path;
    m.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.handle) {
        const char* why = ::dlerror();
        report("cannot load " + path + ": " + (why ? why : "unknown reason"));
        return false;
    }
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(m.handle, "C_GetFunctionList"));
    CK_FUNCTION_LIST* list = nullptr;
    if (!getList || getList(&list) != CKR_OK || !list) {
        report(path + " is not a PKCS#11 module");
        ::dlclose(m.handle);
        m.handle = nullptr;
        return false;
    }
    m.functions = list;
    return true;
}

bool readSetting(const char* value, plat::RegValue& out) {
    plat::resetSysRootCache();
    plat::RegKey key;
    if (plat::RegKey::open(plat::Hive::LocalMachine, kSettingsKey, plat::kKeyRead, key) != plat::kOk) return false;
    return key.query(value, out) == plat::kOk;
}

}  // namespace

std::string configuredModule() {
    plat::resetSysRootCache();
    return plat::keyModulePath();
}

int configuredDeviceType() {
    plat::RegValue v;
    if (!readSetting(kDeviceTypeValue, v) || v.type != plat::RegType::Dword) return kDefaultDeviceType;
    return static_cast<int>(v.dword);
}

namespace {

void reload(const std::string& path) {
    if (path != g_module.path || !g_module.functions) {
        unload(g_module);
        g_module.path = path;
        g_module.attempted = true;
        if (path.empty() || !load(g_module, path)) return;
    } else {
        finalize(g_module);
    }
    if (initialize(g_module)) g_lastFailure.clear();
}

}  // namespace

void refresh() {
    const std::string path = configuredModule();
    std::unique_lock<std::shared_mutex> lock(g_lock);
    reload(path);
}

ModuleCall::ModuleCall() {
    // The first call of a process, or a call after the setting changed, loads the module it names.
    const std::string path = configuredModule();
    {
        std::shared_lock<std::shared_mutex> shared(g_lock);
        if (g_module.attempted && g_module.path == path) {
            lock_ = std::move(shared);
            return;
        }
    }
    {
        std::unique_lock<std::shared_mutex> exclusive(g_lock);
        if (!g_module.attempted || g_module.path != path) reload(path);
    }
    lock_ = std::shared_lock<std::shared_mutex>(g_lock);
}
ModuleCall::~ModuleCall() = default;

CK_FUNCTION_LIST* ModuleCall::functions() const {
    return g_module.functions && g_module.initialized ? g_module.functions : nullptr;
}

bool ModuleCall::reinitialize() {
    std::lock_guard<std::mutex> guard(g_reinitMutex);
    if (!g_module.functions) return false;
    return initialize(g_module);
}

}  // namespace vtoken
