// Windows of this process: registration, lookup, delivery on the constructing thread.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <thread>
#include <vector>

#include "EventLoopWait.h"
#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "plat/window.h"
#include "win/WindowDirectory.h"
#include "win/WindowFrame.h"

namespace {

// A poster's connection held open by hand, to stand for a poster that has connected but not yet written.
class SlowPoster {
public:
    // Connects at construction but writes nothing until write() is called.
    explicit SlowPoster(plat::WindowHandle window) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = plat::win::socketPath(window);
        // addr is zero-filled and at most sun_path size minus one bytes are copied, so the path
        // stays null-terminated.
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~SlowPoster() { ::close(fd_); }
    bool connected() const { return connected_; }
    void write(uint32_t message) {
        auto frame = plat::win::encodeFrame(plat::WinMessage{message, 0, 0});
        // A short or failed send fails the test; MSG_NOSIGNAL keeps a closed peer from raising
        // SIGPIPE.
        ASSERT_EQ(::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    }

private:
    int fd_;
    bool connected_ = false;
};

class WindowEndpointTest : public ::testing::Test {
protected:
    zelktest::TempSysRoot root_;
};

TEST_F(WindowEndpointTest, MessagesFromAnotherThreadArriveOnTheOwningThreadInOrder) {
    plat::WindowEndpoint window("QWidget", "证书消息客户端");
    std::vector<plat::WinMessage> received;
    std::vector<std::thread::id> threads;
    window.setHandler([&](const plat::WinMessage& m) {
        received.push_back(m);
        threads.push_back(std::this_thread::get_id());
    });
    constexpr int kCount = 300;
    std::thread poster([h = window.handle()] {
        // The wParam values fill the top 32 bits, and lParam is negative from the second message
        // on.
        for (int i = 0; i < kCount; ++i) {
            // Full 64-bit wParam and a negative lParam must come through unchanged.
            EXPECT_EQ(plat::postMessage(h, 1000 + i, 0xFFFFFFFF00000000ull + i, -i), plat::kOk);
        }
    });
    // All posts finish before the wait; the handler runs only while spinUntil pumps this thread's
    // Qt events, so every recorded thread id must be the test thread.
    poster.join();
    ASSERT_TRUE(zelktest::spinUntil([&] { return received.size() >= kCount; }));
    // Exactly kCount: nothing lost and nothing delivered twice.
    ASSERT_EQ(received.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(received[i].message, static_cast<uint32_t>(1000 + i));
        EXPECT_EQ(received[i].wParam, 0xFFFFFFFF00000000ull + i);
        EXPECT_EQ(received[i].lParam, -i);
        EXPECT_EQ(threads[i], std::this_thread::get_id());
    }
}

TEST_F(WindowEndpointTest, MessageWhosePosterWasAcceptedBeforeItWroteKeepsItsPlace) {
    plat::WindowEndpoint window("QWidget", "数字证书客户端");
    std::vector<uint32_t> received;
    window.setHandler([&](const plat::WinMessage& m) { received.push_back(m.message); });
    SlowPoster first(window.handle());
    ASSERT_TRUE(first.connected());
    // A condition that is never true just pumps events for 100 ms.
    zelktest::spinUntil([] { return false; }, 100);  // the receiver accepts the silent connection
    ASSERT_EQ(plat::postMessage(window.handle(), 2, 0, 0), plat::kOk);
    zelktest::spinUntil([] { return false; }, 100);
    // Message 2 is held back while the connection accepted earlier has not yet written.
    EXPECT_TRUE(received.empty());
    // Once that poster writes, 1 is delivered before 2: order follows acceptance, not the time of
    // writing.
    first.write(1);
    ASSERT_TRUE(zelktest::spinUntil([&] { return received.size() >= 2; }));
    EXPECT_EQ(received, (std::vector<uint32_t>{1, 2}));
}

TEST_F(WindowEndpointTest, SilentPosterDoesNotHoldBackLaterMessagesForGood) {
    plat::WindowEndpoint window("QWidget", "数字证书客户端");
    std::vector<uint32_t> received;
    window.setHandler([&](const plat::WinMessage& m) { received.push_back(m.message); });
    SlowPoster silent(window.handle());
    ASSERT_TRUE(silent.connected());
    zelktest::spinUntil([] { return false; }, 100);
    ASSERT_EQ(plat::postMessage(window.handle(), 2, 0, 0), plat::kOk);
    // A poster that never writes must not block the queue for good; message 2 still arrives within
    // 10 s.
    ASSERT_TRUE(zelktest::spinUntil([&] { return !received.empty(); }, 10000));
    EXPECT_EQ(received, (std::vector<uint32_t>{2}));
}

TEST_F(WindowEndpointTest, ForeignRecordInTheRunFolderIsNoWindow) {
    plat::WindowEndpoint window("QWidget", "数字证书客户端");
    // A record of this process's handle space that nests deeper than the JSON reader goes.
    const plat::WindowHandle fake = (static_cast<uint64_t>(::getpid()) << 32) | 0xFFFFu;
    ASSERT_TRUE(plat::writeFileAtomic(plat::win::recordPath(fake), std::string(2000, '[')));
    // Listing and lookup must skip the unreadable record and show only the real window.
    const auto windows = plat::listWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].handle, window.handle());
    EXPECT_EQ(plat::findWindow("QWidget", "数字证书客户端"), window.handle());
}

TEST_F(WindowEndpointTest, MessagesPostedBeforeTheHandlerIsSetAreNotLost) {
    plat::WindowEndpoint window("QWidget", "数字证书客户端", true);
    ASSERT_EQ(plat::postMessage(window.handle(), 1135, 0, 0), plat::kOk);
    ASSERT_EQ(plat::postMessage(window.handle(), 3034, 0, 0), plat::kOk);
    // The endpoint reads both messages here, before any handler exists; they must be kept and
    // handed to the handler set next, in order.
    QCoreApplication::processEvents();  // the messages are read before anyone listens
    std::vector<uint32_t> received;
    window.setHandler([&](const plat::WinMessage& m) { received.push_back(m.message); });
    ASSERT_TRUE(zelktest::spinUntil([&] { return received.size() >= 2; }));
    EXPECT_EQ(received, (std::vector<uint32_t>{1135, 3034}));
}

TEST_F(WindowEndpointTest, HiddenWindowsAreFoundAndTitleAndVisibilityChangesShowAtOnce) {
    // A hidden window is still found by lookup.
    plat::WindowEndpoint window("QWidget", "ZELK证书更新", false);
    const plat::WindowHandle h = window.handle();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(plat::findWindow("QWidget", "ZELK证书更新"), h);
    EXPECT_FALSE(plat::isWindowVisible(h));

    // Visibility and title changes show in lookups at once, with no event processing in between.
    window.setVisible(true);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(plat::isWindowVisible(h));

    window.setTitle("新标题");
    EXPECT_EQ(plat::findWindow("QWidget", "ZELK证书更新"), 0u);
    EXPECT_EQ(plat::findWindow("QWidget", "新标题"), h);
    auto list = plat::listWindows();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].handle, h);
    EXPECT_EQ(list[0].className, "QWidget");
    EXPECT_EQ(list[0].title, "新标题");
    EXPECT_TRUE(list[0].visible);
    EXPECT_EQ(list[0].pid, static_cast<uint32_t>(::getpid()));
}

// Matching is exact and case-sensitive with no prefix matches; of two equal matches, the one
// registered first wins, and listWindows keeps registration order.
TEST_F(WindowEndpointTest, LookupIsExactAndFollowsRegistrationOrder) {
    plat::WindowEndpoint first("QWidget", "同名");
    plat::WindowEndpoint other("QDialog", "同名");
    plat::WindowEndpoint second("QWidget", "同名");
    EXPECT_EQ(plat::findWindow("QWidget", "同名"), first.handle());
    EXPECT_EQ(plat::findWindow("QDialog", "同名"), other.handle());
    EXPECT_EQ(plat::findWindow("qwidget", "同名"), 0u);
    EXPECT_EQ(plat::findWindow("QWidget", "同"), 0u);
    auto list = plat::listWindows();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].handle, first.handle());
    EXPECT_EQ(list[1].handle, other.handle());
    EXPECT_EQ(list[2].handle, second.handle());
}

TEST_F(WindowEndpointTest, DestroyedWindowIsGoneAndPostsToItFail) {
    plat::WindowHandle h = 0;
    {
        plat::WindowEndpoint window("QWidget", "数字证书客户端");
        h = window.handle();
        ASSERT_EQ(plat::findWindow("QWidget", "数字证书客户端"), h);
    }
    EXPECT_EQ(plat::findWindow("QWidget", "数字证书客户端"), 0u);
    EXPECT_TRUE(plat::listWindows().empty());
    EXPECT_FALSE(plat::isWindowVisible(h));
    // Posts to a destroyed handle, to 0 and to a handle never issued all fail the same way.
    EXPECT_EQ(plat::postMessage(h, 1135, 0, 0), plat::kErrInvalidWindowHandle);
    EXPECT_EQ(plat::postMessage(0, 1135, 0, 0), plat::kErrInvalidWindowHandle);
    EXPECT_EQ(plat::postMessage(0x123456789abcull, 1135, 0, 0), plat::kErrInvalidWindowHandle);
}

TEST_F(WindowEndpointTest, HandlerMayDestroyItsOwnWindow) {
    auto window = std::make_unique<plat::WindowEndpoint>("QWidget", "证书消息客户端");
    int calls = 0;
    window->setHandler([&](const plat::WinMessage&) {
        ++calls;
        // The first delivery destroys the endpoint; the four messages still queued behind it must
        // never reach the handler.
        window.reset();
    });
    // The handle is taken before any post, since the pointer is null once the handler has run.
    const plat::WindowHandle h = window->handle();
    for (uint32_t m = 1; m <= 5; ++m) ASSERT_EQ(plat::postMessage(h, m, 0, 0), plat::kOk);
    ASSERT_TRUE(zelktest::spinUntil([&] { return calls > 0; }));
    // A 100 ms pump gives any wrongly queued delivery time to show up as extra calls.
    zelktest::spinUntil([] { return false; }, 100);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(plat::findWindow("QWidget", "证书消息客户端"), 0u);
}

TEST_F(WindowEndpointTest, NestedEventLoopInTheHandlerStillReceivesLaterMessages) {
    // A modal dialog opened while handling one message must not hold back the messages queued behind it.
    plat::WindowEndpoint window("QWidget", "数字证书客户端");
    std::vector<uint32_t> started;
    bool insideFirst = false;
    bool secondArrivedInsideFirst = false;
    QEventLoop nested;
    window.setHandler([&](const plat::WinMessage& m) {
        started.push_back(m.message);
        if (m.message == 1) {
            insideFirst = true;
            // The 3 s timer bounds the nested loop, so the test ends if message 2 never arrives.
            QTimer::singleShot(3000, &nested, &QEventLoop::quit);
            nested.exec();
            insideFirst = false;
        } else {
            // Message 2 must be delivered inside the nested loop, and it quits that loop.
            secondArrivedInsideFirst = insideFirst;
            nested.quit();
        }
    });
    ASSERT_EQ(plat::postMessage(window.handle(), 1, 0, 0), plat::kOk);
    ASSERT_EQ(plat::postMessage(window.handle(), 2, 0, 0), plat::kOk);
    ASSERT_TRUE(zelktest::spinUntil([&] { return started.size() >= 2; }));
    EXPECT_EQ(started, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(secondArrivedInsideFirst);
}

}  // namespace
