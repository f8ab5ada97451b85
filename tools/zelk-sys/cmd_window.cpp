// zelk-sys window: list the windows of the system root, post a message to one, or hold one open and print
// what it receives.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>

#include "command.h"
#include "plat/window.h"

namespace zelksys {
namespace {

// Exit code for a window that cannot be found, and also for a post that the platform refuses.
constexpr int kExitNoWindow = 1;
constexpr int kExitBadInput = 2;

// Decimal or 0x hexadecimal, the whole text, no sign.
std::optional<uint64_t> parseUnsigned(const std::string& text) {
    // A leading sign or space is refused here because strtoull would itself skip spaces and accept
    // a minus sign, turning "-1" into the largest 64-bit value.
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    // Hexadecimal needs a digit after the prefix: "0x" alone is read as decimal, stops at the x
    // and is refused below; "0x1F" gives 31.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoull sets errno only on overflow, so an old value would otherwise fail a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // end at the start means no digits were read; anything left after the digits, as in "12ab",
    // refuses the whole text.
    if (errno == ERANGE || end == text.c_str() || *end != '\0') return std::nullopt;
    return static_cast<uint64_t>(value);
}

// As parseUnsigned, and a negative decimal. Hexadecimal gives the 64 bits as they stand (0xFFFFFFFFFFFFFFFF
// is -1), as an LPARAM written in hexadecimal means on Windows.
std::optional<int64_t> parseSigned(const std::string& text) {
    if (!text.empty() && text[0] == '-') {
        auto magnitude = parseUnsigned(text.substr(1));
        // Refuses the "-0x..." form; an empty or signed remainder has already failed in
        // parseUnsigned.
        if (!magnitude || (text.size() > 2 && (text[2] == 'x' || text[2] == 'X'))) return std::nullopt;
        // The magnitude may reach 2^63, so "-9223372036854775808" still gives the minimum int64.
        if (*magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
        // Negated in unsigned arithmetic, where it wraps, then reinterpreted: "-1" gives magnitude
        // 1, and 0 - 1 is all ones, that is -1.
        return static_cast<int64_t>(0 - *magnitude);
    }
    auto value = parseUnsigned(text);
    if (!value) return std::nullopt;
    bool hex = text.size() > 2 && (text[1] == 'x' || text[1] == 'X');
    // Only decimal text must fit int64; hexadecimal passes any 64 bits, so 0x8000000000000000
    // becomes the minimum int64.
    if (!hex && *value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(*value);
}

int listWindows() {
    for (const auto& w : plat::listWindows()) {
        // One line per window: class, title and 1 or 0 for visible, separated by tabs.
        std::cout << w.className << '\t' << w.title << '\t' << (w.visible ? 1 : 0) << '\n';
    }
    return 0;
}

int postMessage(const Args& args) {
    // args[0] is "post" and is counted, so CLASS, TITLE and MSG are required and WPARAM and LPARAM
    // are optional.
    if (args.size() < 4 || args.size() > 6) return usageError("usage: window post CLASS TITLE MSG [WPARAM [LPARAM]]");
    auto message = parseUnsigned(args[3]);
    if (!message || *message > std::numeric_limits<uint32_t>::max())
        return usageError("bad message number: " + args[3]);
    // Both parameters default to 0; the assignments inside the conditions below replace them only
    // when the words are given.
    std::optional<uint64_t> wParam = uint64_t{0};
    std::optional<int64_t> lParam = int64_t{0};
    if (args.size() > 4 && !(wParam = parseUnsigned(args[4]))) return usageError("bad WPARAM: " + args[4]);
    if (args.size() > 5 && !(lParam = parseSigned(args[5]))) return usageError("bad LPARAM: " + args[5]);

    plat::WindowHandle window = plat::findWindow(args[1], args[2]);
    if (window == 0) {
        std::cerr << "zelk-sys: no window " << args[1] << " / " << args[2] << "\n";
        return kExitNoWindow;
    }
    plat::ErrorCode rc = plat::postMessage(window, static_cast<uint32_t>(*message), *wParam, *lParam);
    if (rc != plat::kOk) {
        std::cerr << "zelk-sys: post failed with error " << rc << "\n";
        return kExitNoWindow;
    }
    return 0;
}

// SIGTERM and SIGINT end the event loop so that the window is unregistered on the way out.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it only writes one byte to the socket pair; the notifier on the other
// end then quits the loop in normal context. A failed write is ignored, as nothing else can be
// done here.
void onTerminationSignal(int) {
    char byte = 1;
    ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
}

int openWindow(const Args& args) {
    if (args.size() < 3 || args.size() > 4 || (args.size() == 4 && args[3] != "--hidden")) {
        return usageError("usage: window open CLASS TITLE [--hidden]");
    }
    // Qt needs argc and argv to stay valid for the life of app, so both are locals declared before
    // it.
    int argc = 1;
    char name[] = "zelk-sys";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // The pair exists before the handlers are installed, so a handler never writes to a -1
    // descriptor; SOCK_CLOEXEC keeps it out of programs started later.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return 1;
    QSocketNotifier quitNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    // The window is visible unless --hidden was given. It is declared after app, so it is
    // destroyed before app once exec returns.
    plat::WindowEndpoint window(args[1], args[2], args.size() < 4);
    if (window.handle() == 0) {
        std::cerr << "zelk-sys: cannot register the window\n";
        return 1;
    }
    window.setHandler([](const plat::WinMessage& m) {
        // One write per line, flushed, so that a reader sees whole lines as they come.
        std::printf("%u\t%llu\t%lld\n", m.message, static_cast<unsigned long long>(m.wParam),
                    static_cast<long long>(m.lParam));
        std::fflush(stdout);
    });
    // Blocks until a termination signal quits the loop.
    return app.exec();
}

int windowCommand(const Args& args) {
    if (args.empty()) return usageError("window needs list, post or open");
    if (args[0] == "list" && args.size() == 1) return listWindows();
    if (args[0] == "post") return postMessage(args);
    if (args[0] == "open") return openWindow(args);
    return usageError("unknown window command: " + args[0]);
}

const Registration kWindow("window",
                           "window list | window post CLASS TITLE MSG [WPARAM [LPARAM]] | "
                           "window open CLASS TITLE [--hidden]",
                           windowCommand);

}  // namespace
}  // namespace zelksys
