// Windows of other processes, through zelk-sys window.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/sysroot.h"
#include "plat/window.h"

namespace {

using zelktest::Background;
using zelktest::runProgram;
using zelktest::waitFor;

// Counts newline characters only, so a last line with no trailing newline is not counted; the
// tests wait on this count until the background window has printed that many message lines.
size_t lineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Keeps only names that start with "win-", because rfind with position 0 can match only at the
// start. If the run directory cannot be opened, the result is empty, which the tests also read as
// nothing left behind.
std::vector<std::string> windowEntriesInRunFolder() {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(plat::runDir().c_str())) {
        while (dirent* e = ::readdir(dir)) {
            if (std::string(e->d_name).rfind("win-", 0) == 0) names.push_back(e->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

// root_ lives for the whole test, so every zelk-sys child and every plat call in a test runs while
// this TempSysRoot exists.
class WindowProcessTest : public ::testing::Test {
protected:
    zelktest::TempSysRoot root_;
};

TEST_F(WindowProcessTest, WindowOfAnotherProcessIsFoundMessagedAndGoneOnceKilled) {
    Background window("zelk-sys", {"window", "open", "QWidget", "数字证书客户端"});
    plat::WindowHandle h = 0;
    // The child registers its window on its own schedule, so the lookup is polled. The assignment
    // inside the lambda keeps the handle found, for the posts and the checks after the kill.
    ASSERT_TRUE(waitFor([&] { return (h = plat::findWindow("QWidget", "数字证书客户端")) != 0; }));
    auto list = plat::listWindows();
    // Exactly one entry shows that the child's window is the only one registered under this root.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].pid, static_cast<uint32_t>(window.pid()));
    EXPECT_TRUE(list[0].visible);

    // The three posts cover a zero message, a nonzero first parameter, and both parameters at
    // their limits. 0xFFFFFFFFFFFFFFFF must come back as 18446744073709551615, so wParam is
    // unsigned; -1 stays signed in lParam.
    EXPECT_EQ(plat::postMessage(h, 1135, 0, 0), plat::kOk);
    EXPECT_EQ(plat::postMessage(h, 1226, 2, 0), plat::kOk);
    EXPECT_EQ(plat::postMessage(h, 3034, 0xFFFFFFFFFFFFFFFFull, -1), plat::kOk);
    // Waiting for three lines before comparing the whole transcript avoids reading it half
    // written. The expected text also fixes the order: posts from one sender arrive in the order
    // they were sent.
    ASSERT_TRUE(waitFor([&] { return lineCount(window.output()) >= 3; }));
    EXPECT_EQ(window.output(), "1135\t0\t0\n1226\t2\t0\n3034\t18446744073709551615\t-1\n");

    // Every check after the kill runs right after kill() returns, with no polling. So lookup by
    // name, listing, visibility and posting to the old handle must each treat the window as gone
    // at once.
    window.kill();
    EXPECT_EQ(plat::findWindow("QWidget", "数字证书客户端"), 0u);
    EXPECT_TRUE(plat::listWindows().empty());
    EXPECT_FALSE(plat::isWindowVisible(h));
    EXPECT_EQ(plat::postMessage(h, 1135, 0, 0), plat::kErrInvalidWindowHandle);
    // The dead window's record and socket were cleaned up on the way.
    EXPECT_TRUE(windowEntriesInRunFolder().empty());
}

TEST_F(WindowProcessTest, ListPrintsClassTitleAndVisibilityInRegistrationOrder) {
    // --hidden registers the window as not visible, which the list prints as 0 in its third
    // column.
    Background hidden("zelk-sys", {"window", "open", "QWidget", "证书消息客户端", "--hidden"});
    // Waiting for the first window before starting the second fixes the registration order that
    // the expected list output depends on.
    ASSERT_TRUE(waitFor([] { return plat::findWindow("QWidget", "证书消息客户端") != 0; }));
    Background shown("zelk-sys", {"window", "open", "QWidget", "ZELK证书更新"});
    ASSERT_TRUE(waitFor([] { return plat::findWindow("QWidget", "ZELK证书更新") != 0; }));

    auto r = runProgram("zelk-sys", {"window", "list"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "QWidget\t证书消息客户端\t0\nQWidget\tZELK证书更新\t1\n");

    // Killing the window registered first removes only its line; the other window keeps its entry.
    hidden.kill();
    r = runProgram("zelk-sys", {"window", "list"});
    EXPECT_EQ(r.out, "QWidget\tZELK证书更新\t1\n");
}

TEST_F(WindowProcessTest, PostTakesDecimalOrHexAndRejectsMalformedNumbers) {
    Background window("zelk-sys", {"window", "open", "QWidget", "ZELK证书更新"});
    ASSERT_TRUE(waitFor([] { return plat::findWindow("QWidget", "ZELK证书更新") != 0; }));

    // Each row is the numbers added after class and title (message, then optional wParam and
    // lParam) and the exit code expected: 2 for a malformed or out-of-range number, 0 for an
    // accepted post.
    struct Case {
        std::vector<std::string> numbers;
        int exitCode;
    };
    // "4294967296" is one past the largest 32-bit value, so it fails as a message.
    // "9223372036854775808" is one past the largest signed 64-bit value, so it fails as lParam. A
    // negative number is refused as message or wParam but taken as lParam. Hex is
    // case-insensitive: 0x4CA is 1226, 0x4cb is 1227, 0x10 is 16. lParam 0xFFFFFFFFFFFFFFFF prints
    // as -1, and missing parameters are 0.
    const Case cases[] = {
        {{"12x"}, 2},
        {{"-1"}, 2},
        {{"4294967296"}, 2},
        {{"0x"}, 2},
        {{""}, 2},
        {{"1227", "-3"}, 2},
        {{"1227", "0", "abc"}, 2},
        {{"1227", "0", "9223372036854775808"}, 2},
        {{"1227", "0", "0", "extra"}, 2},
        {{"1227"}, 0},
        {{"0x4CA", "2"}, 0},
        {{"0x4cb", "0x10", "-5"}, 0},
        {{"1228", "0", "0xFFFFFFFFFFFFFFFF"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"window", "post", "QWidget", "ZELK证书更新"};
        args.insert(args.end(), c.numbers.begin(), c.numbers.end());
        // PrintToString of the numbers names the row that failed.
        EXPECT_EQ(runProgram("zelk-sys", args).exitCode, c.exitCode) << ::testing::PrintToString(c.numbers);
    }
    // Only the four rows with exit code 0 reach the window. Comparing the full transcript after
    // four lines shows that no rejected row posted anything.
    ASSERT_TRUE(waitFor([&] { return lineCount(window.output()) >= 4; }));
    EXPECT_EQ(window.output(), "1227\t0\t0\n1226\t2\t0\n1227\t16\t-5\n1228\t0\t-1\n");

    // No window has this title, and in the next call the title differs only by a trailing space.
    // Both exit with 1, set apart from the 2 for bad numbers, which shows that titles are matched
    // exactly.
    EXPECT_EQ(runProgram("zelk-sys", {"window", "post", "QWidget", "数字证书客户端", "1135"}).exitCode, 1);
    EXPECT_EQ(runProgram("zelk-sys", {"window", "post", "QWidget", "ZELK证书更新 ", "1135"}).exitCode, 1);
}

TEST_F(WindowProcessTest, OpenWindowUnregistersWhenTerminated) {
    Background window("zelk-sys", {"window", "open", "QWidget", "数字证书客户端"});
    ASSERT_TRUE(waitFor([] { return plat::findWindow("QWidget", "数字证书客户端") != 0; }));
    ::kill(window.pid(), SIGTERM);
    // The SIGTERM lets the child end by itself: exit code 0 and an empty run folder show that the
    // window unregisters and removes its entries on that signal.
    EXPECT_EQ(window.wait(5000), 0);
    EXPECT_TRUE(windowEntriesInRunFolder().empty());
}

}  // namespace
