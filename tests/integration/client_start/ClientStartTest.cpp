#include <gtest/gtest.h>
#include <json/json.h>

#include <QSharedMemory>
#include <QString>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "ClientProcessFixture.h"
#include "ProcessRunner.h"
#include "plat/fileutil.h"
#include "plat/sysroot.h"
#include "plat/text.h"
#include "plat/window.h"
#include "tessel/NamedMutexObject.h"
#include "tessel/SharedMemoryKey.h"
#include "tessel/SharedSegment.h"

namespace {

constexpr const char* kClient = "ZelkCertManager";
constexpr const char* kWindowClass = "QWidget";
constexpr const char* kWindowTitle = "数字证书客户端";
constexpr uint32_t kQuitRequest = 3034;
// 2014-03-05 14:13:20 China Standard Time.
constexpr const char* kFakeNow = "1394000000";

class ClientStartTest : public zelktest::ClientProcessFixture {
protected:
    void SetUp() override {
        ::setenv("ZELK_FAKE_NOW", kFakeNow, 1);
        ::setenv("TZ", "CST-8", 1);
        ClientProcessFixture::SetUp();
    }

    std::string shared(const std::string& rel) const { return root_.file("drive_c/ProgramData/Zelk/" + rel); }
    std::string read(const std::string& path) const { return plat::readWholeFile(path).value_or(""); }

    static plat::WindowHandle mainWindow() { return plat::findWindow(kWindowClass, kWindowTitle); }
    static bool waitForMainWindow() {
        return zelktest::waitFor([] { return mainWindow() != 0; }, 20000);
    }

    // Every file under the root with its size: what a process created or wrote. The records of live
    // windows in run/ change with their visibility, so only their names count, and the temporary file of
    // such a change, there for a moment before it replaces the record, not even that.
    std::map<std::string, uintmax_t> files() const {
        std::map<std::string, uintmax_t> out;
        const std::string run = plat::runDir();
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_.path())) {
            if (!e.is_regular_file()) continue;
            const std::string path = e.path().string();
            const bool inRun = path.rfind(run, 0) == 0;
            if (inRun && path.find(".rec.tmp.") != std::string::npos) continue;
            out[path] = inRun ? 0 : e.file_size();
        }
        return out;
    }

    static void quit(zelktest::Background& client) {
        ASSERT_EQ(plat::kOk, plat::postMessage(mainWindow(), kQuitRequest, 0, 0));
        EXPECT_EQ(0, client.wait(20000));
    }

    // The guard mutex's name as the client creates it: GBK bytes.
    static std::string guardMutexName() { return plat::utf8ToGbk("ZELK数字证书客户端"); }
};

TEST_F(ClientStartTest, SecondStartShowsTheFirstCopyExitsOneAndCreatesNothing) {
    zelktest::Background first(kClient, {"-silent"});
    ASSERT_TRUE(waitForMainWindow());
    const plat::WindowHandle window = mainWindow();
    EXPECT_FALSE(plat::isWindowVisible(window));  // the main window starts hidden

    // The first copy goes on with its start after its window exists, and reads the keys once its page has
    // loaded (with no key, that reading sends the window to the tray): wait for that reading, then until
    // the copy leaves the files alone.
    ASSERT_TRUE(zelktest::waitFor(
        [this] { return read(shared("zelk_certmgr.log")).find("==> Key load finished") != std::string::npos; }, 20000));
    auto before = files();
    for (int quiet = 0; quiet < 5;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = files();
        quiet = now == before ? quiet + 1 : 0;
        before = now;
    }
    const zelktest::RunResult second = zelktest::runProgram(kClient, {});
    EXPECT_EQ(1, second.exitCode);
    EXPECT_TRUE(zelktest::waitFor([&] { return plat::isWindowVisible(window); }, 10000));
    EXPECT_EQ(before, files());
    EXPECT_EQ(window, mainWindow());

    quit(first);
    EXPECT_EQ(0u, plat::listWindows().size());

    // Logs and settings where the shared data folder keeps them.
    EXPECT_TRUE(std::regex_search(
        read(shared("zelk_certmgr.log")),
        std::regex(R"((^|\n)\[IFO\]\[2014-03-05 14:13:20\]\["ZelkCertManagerApp\.cpp"\]\[L-\d+\] ==> )")));
    // The first reading of the keys, once the page has loaded, names the application page it asks for.
    const std::string operationLog =
        std::regex_replace(read(shared("log/zelk_certmgr_201403.log")),
                           std::regex(R"(\[Info\]   \[2014-03-05 14:13:20\] StaticURL=[^\n]*\n)"), "");
    EXPECT_EQ(
        "[Info]   [2014-03-05 14:13:20] ZelkCertManager start\n"
        "[Info]   [2014-03-05 14:13:20] ZelkCertManager exit, code 0\n",
        operationLog);
    Json::Value settings;
    ASSERT_TRUE(Json::Reader().parse(read(shared("config/global.json")), settings));
    EXPECT_EQ("0", settings["ZelkCertManager"]["debuglog"].asString());
    // The day's software-update check stamped the local midnight that began the day.
    EXPECT_EQ(1393948800u, settings["ZelkCertManager"]["lastupdate"].asUInt64());
    EXPECT_EQ(11u, settings["ZelkCertManager"].size());
}

TEST_F(ClientStartTest, OnlyAnExactFirstArgumentIsTheSilentSwitch) {
    struct Case {
        std::vector<std::string> args;
        int silent;
    };
    const std::vector<Case> cases = {{{"-silent"}, 1}, {{"-SILENT"}, 0}, {{"x", "-silent"}, 0}, {{}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args.front());
        std::remove(shared("zelk_certmgr.log").c_str());
        zelktest::Background client(kClient, c.args);
        ASSERT_TRUE(waitForMainWindow());
        quit(client);
        EXPECT_NE(std::string::npos, read(shared("zelk_certmgr.log")).find("silent=" + std::to_string(c.silent)));
    }
}

TEST_F(ClientStartTest, CopyWithoutWindowYetMakesTheSecondStartEndWithZero) {
    // Another copy that holds the guard segment but has no window yet (still starting).
    tessel::SharedSegment segment(QStringLiteral("zelk_cert_manager_window"));
    ASSERT_TRUE(segment.create(1));
    const auto before = files();
    EXPECT_EQ(0, zelktest::runProgram(kClient, {}).exitCode);
    EXPECT_EQ(before, files());
    EXPECT_FALSE(plat::fileExists(shared("config/global.json")));
    EXPECT_EQ(0, mainWindow());
}

TEST_F(ClientStartTest, GuardLeftByAKilledCopyDoesNotBlockTheNextStart) {
    {
        zelktest::Background killed(kClient, {});
        ASSERT_TRUE(waitForMainWindow());
        killed.kill();
    }
    // The killed copy's segment is still in the system, as a kill leaves it; the next copy starts all the same.
    zelktest::Background next(kClient, {});
    ASSERT_TRUE(waitForMainWindow());
    quit(next);
}

TEST_F(ClientStartTest, NamedMutexLayerShowsTheRunningCopysWindow) {
    // A copy that the segment does not reveal (another session's view of it) but whose mutex and window live.
    tessel::NamedMutexObject mutex;
    mutex.create(guardMutexName());
    zelktest::Background window("zelk-sys", {"window", "open", kWindowClass, kWindowTitle, "--hidden"});
    ASSERT_TRUE(waitForMainWindow());
    EXPECT_EQ(1, zelktest::runProgram(kClient, {}).exitCode);
    EXPECT_TRUE(zelktest::waitFor([&] { return window.output().find("1135\t0\t0\n") != std::string::npos; }, 10000))
        << window.output();
    EXPECT_EQ(1u, plat::listWindows().size());
    // The copy that stepped aside wrote neither log.
    EXPECT_FALSE(plat::fileExists(shared("zelk_certmgr.log")));
    EXPECT_FALSE(plat::fileExists(shared("log/zelk_certmgr_201403.log")));
}

TEST_F(ClientStartTest, StaleMutexWithoutWindowDoesNotBlockTheStart) {
    tessel::NamedMutexObject mutex;
    mutex.create(guardMutexName());
    zelktest::Background client(kClient, {});
    ASSERT_TRUE(waitForMainWindow());
    quit(client);
}

// FNV-1a of the name: how the platform layer names a mutex's file in the run folder.
std::string mutexFile(const std::string& name) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "/mutex-%016llx", static_cast<unsigned long long>(h));
    return plat::runDir() + buf;
}

TEST_F(ClientStartTest, ExceptionInTheStartIsShownLoggedAndEndsWithMinusOne) {
    // The guard mutex cannot be created when a folder sits where its file belongs.
    ASSERT_TRUE(plat::makeDirs(mutexFile(guardMutexName())));
    const zelktest::RunResult r = zelktest::runProgram(kClient, {});
    EXPECT_EQ(-1, r.exitCode);
    EXPECT_NE(std::string::npos,
              r.err.find("MSGBOX\t3\t很抱歉,应用程序发生未知错误而无法工作,请查看日志以获取更多信息(代码-1)!\n"))
        << r.err;
    const std::string log = read(shared("zelk_certmgr.log"));
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(\n?\[ERR\]\[2014-03-05 14:13:20\]\["NamedMutexObject\.cpp"\]\[L-\d+\]\[win_api\]\[\]==> )"
                        R"(CreateMutex [^\n]* Code:\d+\n$)")))
        << log;
    EXPECT_EQ(0, mainWindow());
}

}  // namespace
