// The running client: its main window as other processes see it, and the logon entry it keeps at start with
// the user's setting and the state of the maker's service, each set up by another process.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <string>

#include "ClientProcessFixture.h"
#include "ProcessRunner.h"
#include "plat/fileutil.h"
#include "plat/sysroot.h"
#include "plat/window.h"

namespace {

constexpr const char* kClient = "ZelkCertManager";
constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kEntry = "ZELKCertManager";
constexpr uint32_t kShowRequest = 1135;
constexpr uint32_t kQuitRequest = 3034;

class MainWindowProcessTest : public zelktest::ClientProcessFixture {
protected:
    static plat::WindowHandle mainWindow() { return plat::findWindow("QWidget", "数字证书客户端"); }

    static void sys(const std::vector<std::string>& args) {
        const zelktest::RunResult r = zelktest::runProgram("zelk-sys", args);
        ASSERT_EQ(0, r.exitCode) << r.err;
    }

    // Starts the client, waits for its window, runs `check` and asks the client to quit.
    static void withClient(const std::function<void(plat::WindowHandle)>& check) {
        zelktest::Background client(kClient, {"-silent"});
        ASSERT_TRUE(zelktest::waitFor([] { return mainWindow() != 0; }, 20000));
        check(mainWindow());
        ASSERT_EQ(plat::kOk, plat::postMessage(mainWindow(), kQuitRequest, 0, 0));
        EXPECT_EQ(0, client.wait(20000));
    }
};

TEST_F(MainWindowProcessTest, ShowRequestShowsTheHiddenWindow) {
    withClient([](plat::WindowHandle window) {
        EXPECT_FALSE(plat::isWindowVisible(window));
        // The first reading of the keys hides the window when it finds no key: show it after that reading.
        ASSERT_TRUE(zelktest::waitFor(
            [] {
                return plat::readWholeFile(plat::sysPath("drive_c/ProgramData/Zelk/zelk_certmgr.log"))
                           .value_or("")
                           .find("Key load finished") != std::string::npos;
            },
            20000));
        ASSERT_EQ(plat::kOk, plat::postMessage(window, kShowRequest, 0, 0));
        EXPECT_TRUE(zelktest::waitFor([&] { return plat::isWindowVisible(window); }, 10000));
    });
    EXPECT_EQ(0u, mainWindow());
}

TEST_F(MainWindowProcessTest, StartKeepsTheLogonEntryOnlyWithoutTheServiceAndWithTheSettingOn) {
    const std::string ours = "\"" + QDir(ZELK_BIN_DIR).absoluteFilePath(kClient).toStdString() + "\" -silent";
    struct Case {
        const char* service;
        bool setting;
        bool kept;
    };
    for (const Case& c : {Case{"absent", true, true}, Case{"absent", false, false}, Case{"running", true, false},
                          Case{"stopped", true, false}}) {
        SCOPED_TRACE(std::string(c.service) + (c.setting ? " on" : " off"));
        sys({"service", "set", "ZelkSvrFramework", c.service});
        sys({"reg", "set", kRunKey, kEntry, "\"/old/place/ZelkCertManager\" -silent"});
        ASSERT_TRUE(plat::writeFileAtomic(
            root_.file("drive_c/ProgramData/Zelk/config/global.json"),
            std::string(R"({"ZelkCertManager":{"auto_run_certmanager":)") + (c.setting ? "true" : "false") + "}}"));

        withClient([](plat::WindowHandle) {});

        const zelktest::RunResult entry = zelktest::runProgram("zelk-sys", {"reg", "query", kRunKey, kEntry});
        if (c.kept) {
            EXPECT_EQ(0, entry.exitCode);
            EXPECT_EQ(ours + "\n", entry.out);
        } else {
            EXPECT_EQ(1, entry.exitCode) << entry.out;
        }
        EXPECT_EQ(c.kept, plat::fileExists(root_.configHome() + "/autostart/zelk-ZELKCertManager.desktop"));
    }
}

}  // namespace
