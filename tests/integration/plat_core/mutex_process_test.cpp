/*
 * Runs mutex_holder helper processes beside this process's own NamedMutex calls under a temporary
 * system root, and checks what each side sees: whether the name already existed, who owns it, and
 * when it disappears. reportOf reads the one status line a holder prints before it blocks, so each
 * check runs only once that holder has created its mutex. The tests rely on a name living while
 * any process keeps a handle to it, and on names being separate for each system root.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/sync.h"
#include "plat/sysroot.h"

using namespace plat;

namespace {

// The single-instance guard's name in GBK, as the client creates it.
const std::string kGuardName = "ZELK\xca\xfd\xd7\xd6\xd6\xa4\xca\xe9\xbf\xcd\xbb\xa7\xb6\xcb";

// Waits until the holder has printed a whole line and returns it without the newline; if no
// newline arrives, find gives npos and the whole output is returned, so the caller's comparison
// fails and shows it.
std::string reportOf(zelktest::Background& holder) {
    std::string line;
    zelktest::waitFor([&] {
        line = holder.output();
        return line.find('\n') != std::string::npos;
    });
    return line.substr(0, line.find('\n'));
}

TEST(NamedMutexAcrossProcesses, HolderIsSeenUntilItIsKilled) {
    zelktest::TempSysRoot root;
    // The temporary root exists before sysRoot() runs, so every mutex call below resolves names
    // under it.
    sysRoot();
    zelktest::Background first(MUTEX_HOLDER, {kGuardName, "1"});
    ASSERT_EQ(reportOf(first), "existed=0 owned=1");

    std::unique_ptr<NamedMutex> mine;
    bool existed = false;
    // Asking for ownership while the first holder owns the name still succeeds, but only as an
    // opener: existed is true and owned is false.
    ASSERT_EQ(NamedMutex::create(kGuardName, true, mine, existed), kOk);
    EXPECT_TRUE(existed);
    EXPECT_FALSE(mine->owned()) << "only the creator owns it";
    // Drops this process's handle so that, from here on, only helper processes keep the name
    // alive.
    mine.reset();

    zelktest::Background second(MUTEX_HOLDER, {kGuardName, "1"});
    ASSERT_EQ(reportOf(second), "existed=1 owned=0");

    // A killed holder's handle dies with it; the other process's handle keeps the mutex alive.
    first.kill();
    // The first holder is gone, but the second holder's handle keeps the name, so opening it still
    // succeeds.
    ASSERT_EQ(NamedMutex::open(kGuardName, mine), kOk);
    mine.reset();

    second.kill();
    // With every handle gone, the name no longer exists, so the next create starts fresh and owns
    // it.
    EXPECT_EQ(NamedMutex::open(kGuardName, mine), kErrFileNotFound);
    ASSERT_EQ(NamedMutex::create(kGuardName, true, mine, existed), kOk);
    EXPECT_FALSE(existed) << "a mutex left by killed processes must not block a new start";
    EXPECT_TRUE(mine->owned());
}

// The holder creates the name under the first root; the nested root then reports the same name as
// new.
TEST(NamedMutexAcrossProcesses, EachSystemRootHasItsOwnNames) {
    zelktest::TempSysRoot other;
    sysRoot();
    zelktest::Background holder(MUTEX_HOLDER, {"ZELK_COM_LOCK_20100117", "1"});
    ASSERT_EQ(reportOf(holder), "existed=0 owned=1");
    {
        zelktest::TempSysRoot mine;
        // sysRoot() runs again so this process switches to the nested root before creating the
        // mutex.
        sysRoot();
        std::unique_ptr<NamedMutex> m;
        bool existed = true;
        ASSERT_EQ(NamedMutex::create("ZELK_COM_LOCK_20100117", true, m, existed), kOk);
        EXPECT_FALSE(existed);
    }
}

}  // namespace
