// Bytes that other programs of the user write to a window's socket: every connection carries at most one
// message, a connection whose first frame is not a whole, well-formed frame carries none, and the messages
// reach the window in the order their senders connected. A real message posted afterwards always arrives.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "plat/window.h"
#include "win/WindowDirectory.h"
#include "win/WindowFrame.h"

namespace {

constexpr uint32_t kSentinel = 0x7FFF;
// Connections per input; well below the endpoint's listen backlog, since nobody accepts while we connect.
constexpr int kMaxConnections = 16;

QCoreApplication* gApp = nullptr;
plat::WindowEndpoint* gWindow = nullptr;
std::vector<plat::WinMessage> gReceived;

bool sameMessage(const plat::WinMessage& a, const plat::WinMessage& b) {
    return a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

void sendRaw(std::string_view bytes) {
    const std::string path = plat::win::socketPath(gWindow->handle());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(fd >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    FUZZ_CHECK(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;  // the receiver may close after the first frame
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::useTempSysRoot();
    gApp = new QCoreApplication(*argc, *argv);
    gWindow = new plat::WindowEndpoint("FuzzClass", "fuzz window");
    gWindow->setHandler([](const plat::WinMessage& m) { gReceived.push_back(m); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::Input in(data, size);
    std::vector<plat::WinMessage> expected;
    for (int i = 0; i < kMaxConnections && !in.empty(); ++i) {
        const std::string_view bytes = in.piece();
        plat::WinMessage m;
        if (bytes.size() >= plat::win::kFrameSize &&
            plat::win::decodeFrame(reinterpret_cast<const unsigned char*>(bytes.data()), plat::win::kFrameSize, m)) {
            expected.push_back(m);
        }
        sendRaw(bytes);
    }
    gReceived.clear();
    FUZZ_CHECK(plat::postMessage(gWindow->handle(), kSentinel, 1, 2) == plat::kOk);
    QElapsedTimer waited;
    waited.start();
    const plat::WinMessage sentinel{kSentinel, 1, 2};
    // An input may hold a frame equal to the sentinel; only the last message counts.
    while (gReceived.size() < expected.size() + 1 || !sameMessage(gReceived.back(), sentinel)) {
        FUZZ_CHECK(waited.elapsed() < 20000);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    gReceived.pop_back();
    FUZZ_CHECK(gReceived.size() == expected.size());
    for (size_t i = 0; i < expected.size(); ++i) FUZZ_CHECK(sameMessage(gReceived[i], expected[i]));
    return 0;
}
