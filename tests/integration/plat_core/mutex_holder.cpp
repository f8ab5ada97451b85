// Test helper: creates a named mutex, reports "existed=0|1 owned=0|1" and holds the handle until killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "plat/sync.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NAME 0|1\n", argv[0]);
        return 2;
    }
    std::unique_ptr<plat::NamedMutex> mutex;
    bool existed = false;
    if (plat::NamedMutex::create(argv[1], std::strcmp(argv[2], "1") == 0, mutex, existed) != plat::kOk) return 1;
    std::printf("existed=%d owned=%d\n", existed ? 1 : 0, mutex->owned() ? 1 : 0);
    std::fflush(stdout);
    for (;;) ::pause();
}
