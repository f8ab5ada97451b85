// zelk-sys: sets up and inspects a system root. Its outputs are a contract that tests and scripts read.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "command.h"

namespace zelksys {
namespace {

struct Entry {
    std::string usage;
    CommandFn fn;
};

// A function-local static, so Registration constructors running in other files' static
// initialisers find the table already built, whatever the order of initialisation.
std::map<std::string, Entry>& commands() {
    static std::map<std::string, Entry> table;
    return table;
}

void printUsage(std::ostream& out) {
    out << "usage: zelk-sys [--root DIR] COMMAND ...\n";
    // The map keeps names sorted, so usage lines come out in command-name order.
    for (const auto& [name, entry] : commands()) out << "  zelk-sys " << entry.usage << "\n";
}

}  // namespace

Registration::Registration(const char* name, const char* usage, CommandFn fn) {
    // A second registration under the same name replaces the first.
    commands()[name] = Entry{usage, std::move(fn)};
}

int usageError(const std::string& message) {
    std::cerr << "zelk-sys: " << message << "\n";
    return 2;
}

}  // namespace zelksys

int main(int argc, char** argv) {
    using namespace zelksys;
    int i = 1;
    // --root is recognised only as the first word; it reaches commands through ZELK_SYSROOT and
    // overwrites any value already set.
    if (i < argc && std::string(argv[i]) == "--root") {
        if (i + 1 >= argc) return usageError("--root needs a folder");
        ::setenv("ZELK_SYSROOT", argv[i + 1], 1);
        i += 2;
    }
    if (i >= argc || std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
        // With no command, usage goes to stderr with exit 2; --help or -h prints it to stdout with
        // exit 0.
        printUsage(i >= argc ? std::cerr : std::cout);
        return i >= argc ? 2 : 0;
    }
    auto it = commands().find(argv[i]);
    if (it == commands().end()) return usageError(std::string("unknown command: ") + argv[i]);
    Args args(argv + i + 1, argv + argc);
    try {
        return it->second.fn(args);
    } catch (const std::exception& e) {
        std::cerr << "zelk-sys: " << e.what() << "\n";
        return 1;
    }
}
