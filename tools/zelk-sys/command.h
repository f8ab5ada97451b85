#pragma once
// zelk-sys commands. Each command file registers its command with a static Registration, so adding a
// command touches no other file.
#include <functional>
#include <string>
#include <vector>

namespace zelksys {

using Args = std::vector<std::string>;  // the arguments after the command word
// Returns the exit code. Bad input: a message on stderr and exit code 2.
using CommandFn = std::function<int(const Args&)>;

struct Registration {
    Registration(const char* name, const char* usage, CommandFn fn);
};

// Prints "zelk-sys: <message>" on stderr and returns 2.
int usageError(const std::string& message);

}  // namespace zelksys
