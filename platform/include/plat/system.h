#pragma once
// Special folders, environment, module path, path mapping.
#include <string>
#include <string_view>

namespace plat {

// CSIDL_COMMON_APPDATA: <root>/drive_c/ProgramData. Empty on failure.
std::string commonAppDataFolder();

// Full path of the running executable (GetModuleFileName of no module).
std::string moduleFileName();

// A Windows path "C:\a\b" (or "C:/a/b", any drive letter is C here) → <root>/drive_c/a/b. Other paths are
// returned with backslashes turned into slashes.
std::string mapWindowsPath(std::string_view path);

// Value of an environment variable; empty when unset.
std::string environmentValue(std::string_view name);

// GetNativeSystemInfo reports x64 (or Itanium).
bool nativeSystemIs64Bit();

// Name of the logged-on user.
std::string userName();

}  // namespace plat
