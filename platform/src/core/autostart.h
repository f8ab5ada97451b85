#pragma once
// The logon entry mirror: values of the current user's Run key are what starts programs at logon, so each
// one is also written as an XDG autostart entry that a Linux desktop runs. Internal to the platform layer.
#include <string>
#include <string_view>

#include "plat/registry.h"

namespace plat::detail {

// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, compared as the registry compares key paths.
bool isRunKey(Hive hive, std::string_view path);

// $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset).
std::string autostartDir();
// autostartDir()/zelk-<name>.desktop, with bytes of the name that are unsafe in a file name as %XX.
std::string autostartFile(std::string_view valueName);

// Writes the entry for a Run value that holds a command line, or removes it (value == nullptr: deleted;
// a value that is no command line, such as a DWORD or empty text, leaves no entry either).
void mirrorRunValue(std::string_view valueName, const RegValue* value);

}  // namespace plat::detail
