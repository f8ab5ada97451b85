// How long a user waits for a plugged key's certificates and for their withdrawal: from `zelk-sys key plug`
// (or `unplug`) being started to the personal store showing the change and the load's handling done (the page's
// certificate list filled or emptied, then the trace log's "Key load finished" line), median of 20 rounds,
// with the real client running in a fresh system root. The floor is what the design spends on purpose: the
// burst of device-change messages plus the quiet time that ends it. The last two lines are rows for
// scripts/bench.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/cert.h"
#include "plat/devnotify.h"
#include "plat/sysroot.h"
#include "plat/window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 20;
constexpr int kQuietMs = 500;
constexpr int kBurstMs = (plat::kDeviceChangeBurstMessages - 1) * plat::kDeviceChangeBurstSpacingMs;

size_t registrations() {
    plat::CertStore store;
    if (plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, store) != plat::kOk) return 0;
    return store.enumerate().size();
}

// How many loads the client has handled so far, by its trace log.
size_t loadsHandled() {
    std::ifstream in(plat::sysRoot() + "/drive_c/ProgramData/Zelk/zelk_certmgr.log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    size_t count = 0;
    for (size_t at = text.find("Key load finished"); at != std::string::npos;
         at = text.find("Key load finished", at + 1))
        ++count;
    return count;
}

// Milliseconds until the store holds n registrations and a load after `loadsBefore` has been handled; -1 after
// 10 s.
double untilRegistrations(size_t n, size_t loadsBefore, Clock::time_point from) {
    while (registrations() != n || loadsHandled() <= loadsBefore) {
        if (Clock::now() - from > std::chrono::seconds(10)) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

bool sys(const std::vector<std::string>& args) {
    return zelktest::runProgram("zelk-sys", args).exitCode == 0;
}

}  // namespace

int main() {
    zelktest::TempSysRoot root;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ZELK_MSGBOX_AUTO", "1", 1);
    plat::sysRoot();
    if (!sys({"key", "create", "bench", "--certs", "rsa2048", "--cn", "Bench"})) {
        std::fprintf(stderr, "cannot create the key\n");
        return 1;
    }
    zelktest::Background client("ZelkCertManager", {"-silent"});
    const auto window = [] { return plat::findWindow("QWidget", "数字证书客户端"); };
    // The show request is handled in the event loop, after the device notifications are set up.
    if (!zelktest::waitFor([&] { return window() != 0; }, 30000) ||
        plat::postMessage(window(), 1135, 0, 0) != plat::kOk ||
        !zelktest::waitFor([&] { return plat::isWindowVisible(window()); }, 30000)) {
        std::fprintf(stderr, "the client did not start\n");
        return 1;
    }

    std::vector<double> plugged;
    std::vector<double> pulled;
    for (int round = 0; round < kRounds; ++round) {
        // The clock starts before the command: the key is plugged while it runs, and the burst starts then.
        // The command's own start-up is counted against the client, so the figure errs on the slow side.
        size_t loads = loadsHandled();
        auto t0 = Clock::now();
        sys({"key", "plug", "bench"});
        const double in = untilRegistrations(2, loads, t0);
        loads = loadsHandled();
        t0 = Clock::now();
        sys({"key", "unplug", "bench"});
        const double out = untilRegistrations(0, loads, t0);
        if (in < 0 || out < 0) {
            std::fprintf(stderr, "round %d: the store did not follow the key\n", round);
            return 1;
        }
        plugged.push_back(in);
        pulled.push_back(out);
    }
    plat::postMessage(window(), 3034, 0, 0);
    client.wait(30000);

    const double floor = kBurstMs + kQuietMs;
    const double in = median(plugged);
    const double out = median(pulled);
    std::printf("rounds: %d\n", kRounds);
    std::printf("floor (burst %d ms + quiet time %d ms): %.0f ms; goal: %.0f ms\n", kBurstMs, kQuietMs, floor,
                floor * 1.15);
    std::printf("plug to both registrations: median %.1f ms (%.2f x floor, own work %.1f ms), min %.1f, max %.1f\n", in,
                in / floor, in - floor, *std::min_element(plugged.begin(), plugged.end()),
                *std::max_element(plugged.begin(), plugged.end()));
    std::printf("unplug to withdrawn:       median %.1f ms (%.2f x floor, own work %.1f ms), min %.1f, max %.1f\n", out,
                out / floor, out - floor, *std::min_element(pulled.begin(), pulled.end()),
                *std::max_element(pulled.begin(), pulled.end()));
    std::printf("ROW|2 plug to registered and listed (median of %d)|%.0f ms|%.0f ms|%.2f x|<= 1.15 x|%s\n", kRounds, in,
                floor, in / floor, in <= floor * 1.15 ? "met" : "NOT MET");
    std::printf("ROW|2 unplug to withdrawn and emptied (median of %d)|%.0f ms|%.0f ms|%.2f x|<= 1.15 x|%s\n", kRounds,
                out, floor, out / floor, out <= floor * 1.15 ? "met" : "NOT MET");
    return 0;
}
