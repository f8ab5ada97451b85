// The running client against its floors, each measured in the same run on the same machine:
//   start [N]      cold start to the first page loaded, median of N starts of the client and of the bare web
//                  view (web_floor), with the median of each start-up step from the client's trace log
//   memory         resident memory after the first key load, against the bare web view's after its page
//   idle [SECONDS] CPU time and wake-ups of the idle client with a key plugged, window hidden, then shown
// Each figure ends with a line "ROW|figure|value|floor|ratio|goal|verdict" that scripts/bench.sh tabulates.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/sysroot.h"
#include "plat/window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kFirstPage = "Start-up: first page loaded";
constexpr const char* kFirstKeyLoad = "Start-up: first key load handled";
constexpr int kStartTimeoutMs = 60000;
// Time for what a load sets going (the application page, the tray) to settle before a figure is read.
constexpr int kSettleMs = 3000;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double msSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Milliseconds from `from` until the file holds `text`; -1 after the time-out. Polled every millisecond, the
// same for the client and the floor.
double untilText(const std::string& path, const char* text, Clock::time_point from, int timeoutMs = kStartTimeoutMs) {
    for (;;) {
        if (readFile(path).find(text) != std::string::npos) return msSince(from);
        if (msSince(from) > timeoutMs) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

bool sys(const std::vector<std::string>& args) {
    return zelktest::runProgram("zelk-sys", args).exitCode == 0;
}

long rssKb(int pid) {
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// CPU time of every thread of the process, in nanoseconds, and its wake-ups (voluntary context switches).
struct CpuUse {
    double ns = 0;
    long wakeups = 0;
};

CpuUse cpuUse(int pid) {
    CpuUse use;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return use;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + e->d_name;
        use.ns += std::atof(readFile(task + "/schedstat").c_str());
        std::istringstream in(readFile(task + "/status"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.wakeups += std::atol(line.c_str() + 24);
        }
    }
    ::closedir(dir);
    return use;
}

void row(const std::string& figure, const std::string& value, const std::string& floor, const std::string& ratio,
         const std::string& goal, bool met) {
    std::printf("ROW|%s|%s|%s|%s|%s|%s\n", figure.c_str(), value.c_str(), floor.c_str(), ratio.c_str(), goal.c_str(),
                met ? "met" : "NOT MET");
    std::fflush(stdout);
}

std::string fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

class Bench {
public:
    Bench() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("ZELK_MSGBOX_AUTO", "1", 1);
        plat::sysRoot();
        traceLog_ = root_.file("drive_c/ProgramData/Zelk/zelk_certmgr.log");
        marker_ = root_.file("floor-loaded");
    }

    // One start of the client in this root: the settings file exists afterwards, and the application page is
    // pointed at the local one, so no figure waits on the network.
    bool prepare() {
        std::unique_ptr<zelktest::Background> c;
        if (startClient(c) < 0 || untilText(traceLog_, kFirstKeyLoad, Clock::now()) < 0) return false;
        quitClient(*c);
        const std::string settings = root_.file("drive_c/ProgramData/Zelk/config/global.json");
        std::string text = readFile(settings);
        const std::string from = "https://www.zelkca.com.cn/certmanager/app_local.html";
        const size_t at = text.find(from);
        if (at != std::string::npos) {
            text.replace(at, from.size(), "file://" + zelktest::binPath("content/app_local.html"));
            std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;
        }
        return true;
    }

    bool plugKey() {
        return sys({"key", "create", "bench", "--certs", "rsa2048", "--cn", "Bench"}) && sys({"key", "plug", "bench"});
    }

    // Starts the client with a fresh trace log; milliseconds to the first page loaded, -1 when it never came.
    double startClient(std::unique_ptr<zelktest::Background>& client) {
        std::remove(traceLog_.c_str());
        const auto t0 = Clock::now();
        client = std::make_unique<zelktest::Background>("ZelkCertManager", std::vector<std::string>{"-silent"});
        return untilText(traceLog_, kFirstPage, t0);
    }

    // The bare web view with its own page, or with `page` (the client's) when one is named.
    double startFloor(std::unique_ptr<zelktest::Background>& floor, bool stay, const std::string& page = "") {
        std::remove(marker_.c_str());
        const auto t0 = Clock::now();
        std::vector<std::string> args{marker_};
        if (stay) args.push_back("--stay");
        if (!page.empty()) args.insert(args.end(), {"--page", page});
        floor = std::make_unique<zelktest::Background>("web_floor", args);
        return untilText(marker_, "loaded", t0);
    }

    static plat::WindowHandle window() { return plat::findWindow("QWidget", "数字证书客户端"); }

    static void quitClient(zelktest::Background& client) {
        if (!zelktest::waitFor([] { return window() != 0; }, 30000) ||
            plat::postMessage(window(), 3034, 0, 0) != plat::kOk || client.wait(30000) != 0) {
            client.kill();
        }
    }

    // The trace log's start-up steps: name and milliseconds.
    std::vector<std::pair<std::string, double>> steps() const {
        std::vector<std::pair<std::string, double>> out;
        static const std::regex line("Start-up: (.*) at (\\d+) ms");
        std::istringstream in(readFile(traceLog_));
        for (std::string l; std::getline(in, l);) {
            std::smatch m;
            if (std::regex_search(l, m, line)) out.emplace_back(m[1], std::stod(m[2]));
        }
        return out;
    }

    const std::string& traceLog() const { return traceLog_; }

private:
    zelktest::TempSysRoot root_;
    std::string traceLog_;
    std::string marker_;
};

int figureStart(Bench& b, int n) {
    std::vector<double> client, floor;
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> steps;
    // Start 0 of each is a warm-up: the figures are for a machine that has run the program before.
    for (int i = 0; i <= n; ++i) {
        std::unique_ptr<zelktest::Background> c;
        const double ms = b.startClient(c);
        if (ms < 0 || untilText(b.traceLog(), kFirstKeyLoad, Clock::now()) < 0) {
            std::fprintf(stderr, "start %d: the client's first page never loaded\n", i);
            return 1;
        }
        Bench::quitClient(*c);
        std::unique_ptr<zelktest::Background> f;
        const double floorMs = b.startFloor(f, false);
        if (floorMs < 0) {
            std::fprintf(stderr, "start %d: the floor's page never loaded\n", i);
            return 1;
        }
        f->wait(30000);
        if (i == 0) continue;
        client.push_back(ms);
        floor.push_back(floorMs);
        for (const auto& [name, at] : b.steps()) {
            if (!steps.count(name)) order.push_back(name);
            steps[name].push_back(at);
        }
    }
    std::printf("client's start-up steps (median of %d, ms since the program began):\n", n);
    double previous = 0;
    for (const auto& name : order) {
        const double at = median(steps[name]);
        std::printf("  %-34s at %6.0f ms  (+%.0f)\n", name.c_str(), at, at - previous);
        previous = at;
    }
    const double c = median(client), f = median(floor);
    std::printf(
        "cold start to first page: client median %.0f ms (min %.0f, max %.0f), floor median %.0f ms (min %.0f, "
        "max %.0f)\n",
        c, *std::min_element(client.begin(), client.end()), *std::max_element(client.begin(), client.end()), f,
        *std::min_element(floor.begin(), floor.end()), *std::max_element(floor.begin(), floor.end()));
    row("1 cold start to first page (median of " + std::to_string(n) + ")", fmt("%.0f ms", c), fmt("%.0f ms", f),
        fmt("%.2f x", c / f), "<= 3 x", c <= 3 * f);
    return 0;
}

int figureMemory(Bench& b) {
    constexpr int kRuns = 3;
    std::vector<double> client, floor, floorWithPage;
    for (int i = 0; i < kRuns; ++i) {
        std::unique_ptr<zelktest::Background> c;
        if (b.startClient(c) < 0 || untilText(b.traceLog(), kFirstKeyLoad, Clock::now()) < 0) {
            std::fprintf(stderr, "the client's first key load never came\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        client.push_back(rssKb(c->pid()) / 1024.0);
        Bench::quitClient(*c);
        std::unique_ptr<zelktest::Background> f;
        if (b.startFloor(f, true) < 0) {
            std::fprintf(stderr, "the floor's page never loaded\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        floor.push_back(rssKb(f->pid()) / 1024.0);
        f->kill();
        // The same bare view showing the client's page (without the client around it): what the page itself
        // costs, its Chinese fonts and its script engine, apart from what the client adds.
        if (b.startFloor(f, true, zelktest::binPath("content/main.html")) < 0) {
            std::fprintf(stderr, "the floor's page never loaded\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        floorWithPage.push_back(rssKb(f->pid()) / 1024.0);
        f->kill();
    }
    const double c = median(client), f = median(floor), p = median(floorWithPage);
    std::printf(
        "resident memory: client median %.1f MB after the first key load, floor median %.1f MB, the floor showing "
        "the client's page %.1f MB\n",
        c, f, p);
    row("3 resident memory after first key load", fmt("%.1f MB", c), fmt("%.1f MB", f), fmt("+%.1f MB", c - f),
        "<= floor + 25 MB", c <= f + 25);
    row("3 the same, against the floor showing the client's page", fmt("%.1f MB", c), fmt("%.1f MB", p),
        fmt("+%.1f MB", c - p), "<= floor + 25 MB", c <= p + 25);
    return 0;
}

// CPU milliseconds per minute over `seconds`, and wake-ups per minute.
std::pair<double, double> idleUse(int pid, int seconds) {
    const CpuUse a = cpuUse(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const CpuUse z = cpuUse(pid);
    return {(z.ns - a.ns) / 1e6 * 60.0 / seconds, (z.wakeups - a.wakeups) * 60.0 / seconds};
}

int figureIdle(Bench& b, int seconds) {
    std::unique_ptr<zelktest::Background> c;
    if (b.startClient(c) < 0 || untilText(b.traceLog(), kFirstKeyLoad, Clock::now()) < 0) {
        std::fprintf(stderr, "the client's first key load never came\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    if (plat::isWindowVisible(Bench::window())) {
        std::fprintf(stderr, "the window is shown after the key load: the hidden figure cannot be taken\n");
        return 1;
    }
    const auto hidden = idleUse(c->pid(), seconds);
    plat::postMessage(Bench::window(), 1135, 0, 0);
    if (!zelktest::waitFor([] { return plat::isWindowVisible(Bench::window()); }, 30000)) {
        std::fprintf(stderr, "the window did not show\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    const auto shown = idleUse(c->pid(), seconds);
    Bench::quitClient(*c);
    std::printf(
        "idle over %d s with a key plugged: hidden %.2f ms CPU and %.0f wake-ups per minute; shown %.2f ms "
        "CPU and %.0f wake-ups per minute\n",
        seconds, hidden.first, hidden.second, shown.first, shown.second);
    const std::string over = " (" + std::to_string(seconds) + " s)";
    row("4 idle CPU, window hidden" + over, fmt("%.2f ms/min", hidden.first), "-", "-", "< 10 ms/min",
        hidden.first < 10);
    row("4 idle CPU, window shown" + over, fmt("%.2f ms/min", shown.first), "-", "-", "< 50 ms/min", shown.first < 50);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    if (what != "start" && what != "memory" && what != "idle") {
        std::fprintf(stderr, "usage: startup_bench start [STARTS] | memory | idle [SECONDS]\n");
        return 2;
    }
    Bench b;
    if (what == "start") {
        if (!b.prepare()) return 1;
        return figureStart(b, n > 0 ? n : 15);
    }
    if (!b.plugKey() || !b.prepare()) return 1;
    if (what == "memory") return figureMemory(b);
    return figureIdle(b, n > 0 ? n : 300);
}
