// A window is reachable by processes of its own user only.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/sysroot.h"
#include "plat/window.h"
#include "win/WindowDirectory.h"
#include "win/WindowFrame.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr uint32_t kChildFailed = 0xFFFFFFFF;

// Runs `action` in a child that has become the user nobody; returns what the action returned.
uint32_t asNobody(const std::function<uint32_t()>& action) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return kChildFailed;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        uint32_t result = kChildFailed;
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) result = action();
        ssize_t written = ::write(pipeFds[1], &result, sizeof result);
        ::_exit(written == sizeof result ? 0 : 1);
    }
    ::close(pipeFds[1]);
    uint32_t result = kChildFailed;
    if (::read(pipeFds[0], &result, sizeof result) != sizeof result) result = kChildFailed;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result;
}

// Connects to a socket and writes one well-formed message without any of the poster's own checks, as a
// hostile program of another user would. 1 when it could connect; the write itself may fail when the
// receiver has already thrown the connection out.
uint32_t writeRawMessage(const std::string& socketPath, uint32_t message) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
    auto frame = plat::win::encodeFrame(plat::WinMessage{message, 0, 0});
    ssize_t written = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    (void)written;
    ::close(fd);
    return 1;
}

TEST(WindowAccessTest, AnotherUserCanNeitherPostNorSlipAMessageIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    zelktest::TempSysRoot root;
    zelktest::Background window("zelk-sys", {"window", "open", "QWidget", "数字证书客户端"});
    plat::WindowHandle h = 0;
    ASSERT_TRUE(zelktest::waitFor([&] { return (h = plat::findWindow("QWidget", "数字证书客户端")) != 0; }));
    const std::string socketPath = plat::win::socketPath(h);

    // As the folders stand (the run folder is private to its user).
    EXPECT_EQ(asNobody([&] { return plat::postMessage(h, 1135, 0, 0); }), plat::kErrAccessDenied);
    EXPECT_EQ(asNobody([&] { return writeRawMessage(socketPath, 1135); }), 0u);

    // Even with every folder and the socket opened to everyone, the poster is refused and a message written
    // by hand never reaches the window.
    ASSERT_EQ(::chmod(root.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(plat::runDir().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(socketPath.c_str(), 0666), 0);
    EXPECT_EQ(asNobody([&] { return plat::postMessage(h, 1135, 0, 0); }), plat::kErrAccessDenied);
    ASSERT_EQ(asNobody([&] { return writeRawMessage(socketPath, 777); }), 1u);
    // A message of the window's own user, sent after the foreign one, shows that the foreign one was handled.
    ASSERT_EQ(plat::postMessage(h, 778, 0, 0), plat::kOk);
    ASSERT_TRUE(zelktest::waitFor([&] { return window.output().find("778\t") != std::string::npos; }));
    EXPECT_EQ(window.output(), "778\t0\t0\n");
}

}  // namespace
