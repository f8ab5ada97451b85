// Test helper: sets COUNT text values PREFIX_<thread>_<i> = "data-<i>" under HKCU\SOFTWARE\Zelk\keyMiddleware\SysSetup
// from THREADS threads, printing each value's name once its write has completed.
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/registry.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PREFIX COUNT THREADS\n", argv[0]);
        return 2;
    }
    const std::string prefix = argv[1];
    // std::stoi throws on a non-numeric COUNT or THREADS, so such input ends the program instead
    // of returning 2.
    const int count = std::stoi(argv[2]);
    const int threads = std::stoi(argv[3]);
    std::mutex out;
    bool failed = false;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each thread opens its own key handle; t is copied so that every thread writes its own
        // set of names.
        workers.emplace_back([&, t] {
            plat::RegKey key;
            if (plat::RegKey::open(plat::Hive::CurrentUser, "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup", plat::kKeyWrite,
                                   key) != plat::kOk) {
                failed = true;
                return;
            }
            for (int i = 0; i < count; ++i) {
                const std::string name = prefix + "_" + std::to_string(t) + "_" + std::to_string(i);
                // A failed write stops only this thread; the others go on, and the process exits
                // with 1 after the joins.
                if (key.setText(name, "data-" + std::to_string(i)) != plat::kOk) {
                    std::lock_guard<std::mutex> lock(out);
                    failed = true;
                    return;
                }
                // A name is printed only after setText has returned kOk, so each printed line
                // marks a completed write.
                std::lock_guard<std::mutex> lock(out);
                std::printf("%s\n", name.c_str());
                std::fflush(stdout);
            }
        });
    }
    // All threads are joined before failed is read for the exit code.
    for (auto& w : workers) w.join();
    return failed ? 1 : 0;
}
