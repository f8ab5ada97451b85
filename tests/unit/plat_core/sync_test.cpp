/*
 * Tests the named mutexes and events of plat/sync.h. Google Test builds a new fixture for each
 * test, so each NamedMutex test gets its own TempSysRoot, constructed before SetUp calls
 * sysRoot(). The mutex tests follow one object through creates, opens and handle closes. The Event
 * tests need no root, so they use plain TEST and drive waits with zero, short and infinite
 * timeouts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "TempSysRoot.h"
#include "plat/sync.h"
#include "plat/sysroot.h"

using namespace plat;

namespace {

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override { sysRoot(); }
    zelktest::TempSysRoot root_;
};

TEST_F(NamedMutexTest, FirstCreatorOwnsLaterOpenersSeeItExisting) {
    std::unique_ptr<NamedMutex> first, second, opened;
    // Starts true so that the first check proves create wrote false rather than leaving the flag
    // as it was.
    bool existed = true;
    // Passing true asks for ownership, but only the create that makes the mutex receives it.
    ASSERT_EQ(NamedMutex::create("ZELK_COM_LOCK_20100117", true, first, existed), kOk);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(first->owned());

    // This second create finds the existing object, so it reports existed and gains no ownership
    // even though it asked for it; that is why its release fails with kErrNotOwner.
    ASSERT_EQ(NamedMutex::create("ZELK_COM_LOCK_20100117", true, second, existed), kOk);
    EXPECT_TRUE(existed);
    EXPECT_FALSE(second->owned());
    EXPECT_EQ(second->release(), kErrNotOwner);

    ASSERT_EQ(NamedMutex::open("ZELK_COM_LOCK_20100117", opened), kOk);
    EXPECT_FALSE(opened->owned());

    // Ownership is not counted: one release clears it, and a second release from the same handle
    // fails like a release from a handle that never owned the mutex.
    EXPECT_EQ(first->release(), kOk);
    EXPECT_FALSE(first->owned());
    EXPECT_EQ(first->release(), kErrNotOwner);
}

// The mutex lasts as long as any handle to it is open. Closing a leaves b open, so c still sees it
// existing. After b and c are both reset, open fails with kErrFileNotFound, and a create makes a
// new mutex that it owns.
TEST_F(NamedMutexTest, MutexIsGoneWhenTheLastHandleCloses) {
    std::unique_ptr<NamedMutex> a, b;
    bool existed = false;
    ASSERT_EQ(NamedMutex::create("ZelkMessage", false, a, existed), kOk);
    EXPECT_FALSE(a->owned());  // ownership only when asked for
    ASSERT_EQ(NamedMutex::create("ZelkMessage", false, b, existed), kOk);
    EXPECT_TRUE(existed);
    a.reset();
    std::unique_ptr<NamedMutex> c;
    ASSERT_EQ(NamedMutex::create("ZelkMessage", true, c, existed), kOk);
    EXPECT_TRUE(existed) << "b still holds a handle";
    b.reset();
    c.reset();
    ASSERT_EQ(NamedMutex::open("ZelkMessage", c), kErrFileNotFound);
    ASSERT_EQ(NamedMutex::create("ZelkMessage", true, c, existed), kOk);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(c->owned());
}

TEST_F(NamedMutexTest, NamesAreExactBytes) {
    // The guard's name as the client passes it: GBK bytes of "ZELK数字证书客户端".
    const std::string gbkName = "ZELK\xca\xfd\xd7\xd6\xd6\xa4\xca\xe9\xbf\xcd\xbb\xa7\xb6\xcb";
    std::unique_ptr<NamedMutex> gbk, utf8, upper;
    bool existed = true;
    ASSERT_EQ(NamedMutex::create(gbkName, true, gbk, existed), kOk);
    EXPECT_FALSE(existed);
    ASSERT_EQ(NamedMutex::create("ZELK数字证书客户端", true, utf8, existed), kOk);
    EXPECT_FALSE(existed) << "another encoding is another name";
    ASSERT_EQ(NamedMutex::create("zelk数字证书客户端", true, upper, existed), kOk);
    EXPECT_FALSE(existed) << "mutex names are case-sensitive";
    std::unique_ptr<NamedMutex> again;
    ASSERT_EQ(NamedMutex::create(gbkName, true, again, existed), kOk);
    EXPECT_TRUE(existed);
}

// An empty name makes a new private mutex on every create, so both creates report existed false.
// Open cannot look anything up by an empty name and returns kErrInvalidParameter.
TEST_F(NamedMutexTest, UnnamedMutexIsPrivate) {
    std::unique_ptr<NamedMutex> a, b;
    bool existed = true;
    ASSERT_EQ(NamedMutex::create("", true, a, existed), kOk);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(a->owned());
    ASSERT_EQ(NamedMutex::create("", true, b, existed), kOk);
    EXPECT_FALSE(existed);
    EXPECT_EQ(NamedMutex::open("", b), kErrInvalidParameter);
}

TEST(EventTest, AutoResetLetsOneWaitThrough) {
    Event event(true, false);
    EXPECT_FALSE(event.wait(0));
    event.set();
    EXPECT_TRUE(event.wait(0));
    // Auto-reset: the successful zero-timeout wait cleared the event.
    EXPECT_FALSE(event.wait(0)) << "the wait consumed the signal";
    Event initially(true, true);
    EXPECT_TRUE(initially.wait(0));
}

// With manual reset, waits leave the signal set. After reset, even a 10 ms wait times out and
// returns false.
TEST(EventTest, ManualResetStaysSignalledUntilReset) {
    Event event(false, false);
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.wait(10));
}

TEST(EventTest, WaitWakesOnSetFromAnotherThreadAndTimesOut) {
    Event event(true, false);
    std::atomic<bool> woke{false};
    // The flag is atomic because the waiter thread writes it while the main thread reads it.
    std::thread waiter([&] { woke = event.wait(kInfinite); });
    // The sleep gives the waiter time to block, so the following check shows that wait(kInfinite)
    // really waits for set.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    event.set();
    waiter.join();
    EXPECT_TRUE(woke);

    // The waiter's wake consumed the auto-reset signal, so this wait must run its full 50 ms,
    // measured on the steady clock, and then return false.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.wait(50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
