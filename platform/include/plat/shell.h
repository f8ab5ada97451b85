#pragma once
// The shell: starting programs and opening documents or web addresses.
#include <string>
#include <string_view>

namespace plat {

// ShellExecute with the verb "open" (or the default verb): when `file` is an executable program it is started
// detached with `parameters` (split like a command line, double quotes group) in `directory` (the caller's
// current folder when empty); any other file or a web address is opened with the user's default handler:
// the command in $ZELK_OPENER when set (given the file or address as its one argument), else xdg-open.
// Windows paths ("C:\...") are mapped into the system root's drive_c/. A program path that does not exist but
// names Internet Explorer opens `parameters` (the address) with the default handler instead, as no such
// browser exists here.
// Result as Windows: above 32 on success; 2 file not found, 3 path not found, 31 no handler, 5 access denied.
int shellExecute(std::string_view verb, std::string_view file, std::string_view parameters,
                 std::string_view directory);

}  // namespace plat
