#pragma once
// The system root: one folder that holds all machine state (registry hives, certificate stores, named
// objects, drive C:). Every program of the project finds it the same way: $ZELK_SYSROOT, else
// $XDG_DATA_HOME/zelk/sysroot, else ~/.local/share/zelk/sysroot.
#include <string>
#include <string_view>

namespace plat {

// The resolved root, absolute. On first use in a process a missing root is created as initSysRoot does.
std::string sysRoot();

// sysRoot() + "/" + rel.
std::string sysPath(std::string_view rel);

// Folder of the live named objects (window endpoints, mutexes, shared-memory keys): mode 0700, short enough
// for Unix socket paths. sysRoot()/run, or a per-root folder under $XDG_RUNTIME_DIR or /tmp when the root's
// path is long.
std::string runDir();

// Creates the layout of a fresh machine with the key vendor's middleware installed: folders, registry keys,
// registered cryptographic providers, an empty services/ folder. Idempotent: existing state is kept.
void initSysRoot();

// Forgets the cached root so that the next sysRoot() reads the environment again (tests).
void resetSysRootCache();

}  // namespace plat
