// The running client and the authority's companion programs, played by the doubles: what it starts, what
// it tells the message client, and what it stops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "ClientProcessFixture.h"
#include "CompanionRecords.h"
#include "ProcessRunner.h"
#include "plat/fileutil.h"
#include "plat/process.h"
#include "plat/window.h"

namespace {

constexpr const char* kClient = "ZelkCertManager";
constexpr uint32_t kQuitRequest = 3034;
constexpr uint32_t kRoutineCheck = 1226;
constexpr uint32_t kClientQuits = 1227;
constexpr uint32_t kLatestUserMessages = 1228;

using Args = std::vector<std::string>;

class ClientCompanionsTest : public zelktest::ClientProcessFixture {
protected:
    void SetUp() override {
        ClientProcessFixture::SetUp();
        // The message timer's 30 s become 30 ms, its 60 to 1800 s period 60 to 1800 ms.
        ::setenv("ZELK_TIMER_DIVISOR", "1000", 1);
    }
    void TearDown() override {
        ::unsetenv("ZELK_TIMER_DIVISOR");
        ::unsetenv("ZELK_FAKE_NOW");
        ClientProcessFixture::TearDown();
    }

    static plat::WindowHandle mainWindow() { return plat::findWindow("QWidget", "数字证书客户端"); }
    static bool running(const char* name) {
        for (const auto& p : plat::processSnapshot()) {
            if (p.exeName == name) return true;
        }
        return false;
    }
    static void endAll(const char* name) {
        for (const auto& p : plat::processSnapshot()) {
            if (p.exeName == name) plat::terminateProcess(p.pid, 0);
        }
        ASSERT_TRUE(zelktest::waitFor([&] { return !running(name); }, 20000));
    }
    std::vector<zelktest::CompanionStart> starts(const char* name) {
        return zelktest::companionStarts(root_.path(), name);
    }
    std::vector<uint32_t> messages(const char* name) { return zelktest::companionMessages(root_.path(), name); }
    void settings(const std::string& clientSection) {
        ASSERT_TRUE(plat::writeFileAtomic(root_.file("drive_c/ProgramData/Zelk/config/global.json"),
                                          R"({"ZelkCertManager":{)" + clientSection + "}}"));
    }

    // Starts the client and waits for its window; quit() asks it to go and returns its exit code.
    std::unique_ptr<zelktest::Background> start() {
        auto client = std::make_unique<zelktest::Background>(kClient, Args{"-silent"});
        EXPECT_TRUE(zelktest::waitFor([] { return mainWindow() != 0; }, 20000));
        return client;
    }
    static int quit(zelktest::Background& client) {
        EXPECT_EQ(plat::kOk, plat::postMessage(mainWindow(), kQuitRequest, 0, 0));
        return client.wait(20000);
    }
};

TEST_F(ClientCompanionsTest, RunningMessageClientGetsOneCheckAtStartAndTheQuitAtTheEnd) {
    zelktest::Background messageClient("ZelkMessage.exe", {});
    ASSERT_TRUE(zelktest::waitFor([] { return plat::findWindow("QWidget", "证书消息客户端") != 0; }, 20000));

    auto client = start();
    // The routine check of the start, then the first key load's news (no key) for the latest user messages.
    ASSERT_TRUE(zelktest::waitFor([&] { return messages("ZelkMessage.exe").size() >= 2; }, 20000));
    // Armed, the timer would fire within 30 ms and then every 60 to 1800 ms.
    zelktest::waitFor([] { return false; }, 2500);
    EXPECT_EQ(0, quit(*client));
    EXPECT_EQ((std::vector<uint32_t>{kRoutineCheck, kLatestUserMessages, kClientQuits}), messages("ZelkMessage.exe"));
    EXPECT_EQ(0, messageClient.wait(20000));  // the double ends on the quit message
    EXPECT_EQ(1u, starts("ZelkMessage.exe").size());
}

TEST_F(ClientCompanionsTest, WithoutMessageClientTheTimerStartsItThenChecksWithItsPeriod) {
    auto client = start();
    ASSERT_TRUE(zelktest::waitFor([&] { return !starts("ZelkMessage.exe").empty(); }, 20000));
    EXPECT_EQ(Args{}, starts("ZelkMessage.exe")[0].args);
    // The next expiry, after the random period, finds it running and posts the routine check.
    EXPECT_TRUE(zelktest::waitFor([&] { return !messages("ZelkMessage.exe").empty(); }, 30000));
    EXPECT_EQ(kRoutineCheck, messages("ZelkMessage.exe").front());
    EXPECT_EQ(0, quit(*client));
}

TEST_F(ClientCompanionsTest, MessageClientNotStartedWhenTheUserTurnedItOff) {
    settings(R"("auto_run_message":false)");
    auto client = start();
    zelktest::waitFor([] { return false; }, 2000);
    EXPECT_EQ(0, quit(*client));
    EXPECT_TRUE(starts("ZelkMessage.exe").empty());
}

TEST_F(ClientCompanionsTest, UpdateProgramOnceADayAcrossStarts) {
    settings(R"("auto_run_message":false)");
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 6;
    day.tm_mday = 14;
    day.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&day);
    struct Start {
        std::time_t at;
        size_t updatesAfter;
    };
    for (const Start& s :
         {Start{midnight + 9 * 3600, 1}, Start{midnight + 23 * 3600, 1}, Start{midnight + 24 * 3600 + 60, 2}}) {
        ::setenv("ZELK_FAKE_NOW", std::to_string(s.at).c_str(), 1);
        auto client = start();
        if (s.updatesAfter > starts("zelk_update.exe").size()) {
            ASSERT_TRUE(zelktest::waitFor([&] { return starts("zelk_update.exe").size() == s.updatesAfter; }, 20000));
        }
        EXPECT_EQ(0, quit(*client));
        EXPECT_EQ(s.updatesAfter, starts("zelk_update.exe").size());
        endAll("zelk_update.exe");  // as the real program ends after its check
    }
    EXPECT_TRUE(starts("zelk_update.exe")[0].args.empty());
}

TEST_F(ClientCompanionsTest, CompanionsStoppedAtStartAndAtQuit) {
    settings(R"("auto_run_message":false)");
    std::vector<std::unique_ptr<zelktest::Background>> stale;
    for (const char* name : {"KeyRenew.exe", "Cohorts.exe", "TokenProbe.exe"}) {
        stale.push_back(std::make_unique<zelktest::Background>(name, Args{}));
        ASSERT_TRUE(zelktest::waitFor([&] { return running(name); }, 20000)) << name;
    }
    auto client = start();
    for (auto& program : stale) EXPECT_TRUE(zelktest::waitFor([&] { return !program->running(); }, 20000));

    std::vector<std::unique_ptr<zelktest::Background>> fresh;
    for (const char* name : {"KeyRenew.exe", "Cohorts.exe", "TokenProbe.exe"}) {
        fresh.push_back(std::make_unique<zelktest::Background>(name, Args{}));
        ASSERT_TRUE(zelktest::waitFor([&] { return running(name); }, 20000)) << name;
    }
    EXPECT_EQ(0, quit(*client));
    for (auto& program : fresh) EXPECT_TRUE(zelktest::waitFor([&] { return !program->running(); }, 20000));
}

}  // namespace
