#pragma once
// Command lines as Windows programs receive them, and their translation into Linux argument vectors and
// desktop entry Exec lines. Internal to the platform layer.
#include <string>
#include <string_view>
#include <vector>

namespace plat::detail {

// Splits arguments the way the C runtime of Windows programs does: blanks separate, double quotes group,
// 2n backslashes before a quote give n backslashes and open or close the group, 2n+1 give n and a literal
// quote, "" inside a group is a literal quote; other backslashes stand for themselves.
std::vector<std::string> splitArguments(std::string_view args);

// Splits a whole command line: the program name is read by the simpler rule Windows uses for it (inside
// double quotes up to the next quote, else up to the first blank, no escapes), the rest by splitArguments.
std::vector<std::string> splitCommandLine(std::string_view line);

// One Exec line of a desktop entry that runs argv exactly: every argument quoted by the entry format's
// quoting rule, then escaped as a string value, and '%' doubled so nothing reads as a field code.
std::string desktopExecLine(const std::vector<std::string>& argv);

// A desktop entry string value: backslash, newline, tab and carriage return escaped.
std::string desktopStringValue(std::string_view text);

}  // namespace plat::detail
