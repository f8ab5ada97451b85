// The companion doubles record how they were started and what window messages they received.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "plat/window.h"

namespace {

using zelktest::Background;
using zelktest::waitFor;

// Starts companion programs and reads what they leave under companions/ in the temporary root.
class CompanionDoublesTest : public ::testing::Test {
protected:
    // A missing file reads as empty, so polling can begin before the program has written anything.
    std::string record(const std::string& file) const {
        return plat::readWholeFile(root_.file("companions/" + file)).value_or("");
    }

    // One JSON object per line of name.log, one line per start.
    std::vector<Json::Value> starts(const std::string& name) const {
        std::vector<Json::Value> lines;
        std::istringstream in(record(name + ".log"));
        std::string line;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        while (std::getline(in, line)) {
            Json::Value v;
            std::string errors;
            // A line that fails to parse is reported but still pushed as a null value, so the
            // count of starts stays right.
            EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &v, &errors)) << line;
            lines.push_back(v);
        }
        return lines;
    }

    zelktest::TempSysRoot root_;
};

TEST_F(CompanionDoublesTest, EachRecordsItsNameProcessAndArguments) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    // The leading space in " -req_latest_user_msg" and the space in "two words" must survive into
    // the record.
    const Case cases[] = {
        {"KeyRenew.exe", {"-slient"}}, {"ZelkMessage.exe", {" -req_latest_user_msg"}},
        {"zelk_update.exe", {}},       {"Cohorts.exe", {"two words", "-x"}},
        {"TokenProbe.exe", {}},
    };
    for (const auto& c : cases) {
        Background program(c.name, c.args);
        // The record is written some time after the start, so the test polls for it.
        ASSERT_TRUE(waitFor([&] { return !starts(c.name).empty(); })) << c.name;
        auto lines = starts(c.name);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0]["name"].asString(), c.name);
        // The recorded pid must be the started process itself.
        EXPECT_EQ(lines[0]["pid"].asInt(), program.pid());
        std::vector<std::string> args;
        for (const auto& a : lines[0]["args"]) args.push_back(a.asString());
        EXPECT_EQ(args, c.args) << c.name;
    }
}

TEST_F(CompanionDoublesTest, RenewalProgramOwnsItsWindowAndRecordsMessages) {
    Background renew("KeyRenew.exe", {"-slient"});
    plat::WindowHandle h = 0;
    // h is assigned inside the poll, so it holds the handle once the double has registered its
    // window.
    ASSERT_TRUE(waitFor([&] { return (h = plat::findWindow("QWidget", "ZELK证书更新")) != 0; }));
    EXPECT_TRUE(plat::isWindowVisible(h));
    // Both messages, including a negative lParam, must be recorded as tab-separated lines in the
    // order they were posted.
    ASSERT_EQ(plat::postMessage(h, 1227, 0, 0), plat::kOk);
    ASSERT_EQ(plat::postMessage(h, 5, 7, -9), plat::kOk);
    ASSERT_TRUE(waitFor([&] { return record("KeyRenew.exe.messages") == "1227\t0\t0\n5\t7\t-9\n"; }))
        << record("KeyRenew.exe.messages");
    EXPECT_TRUE(renew.running());
}

TEST_F(CompanionDoublesTest, MessageClientShowsOnRequestAndQuitsOn1227) {
    Background client("ZelkMessage.exe", {});
    plat::WindowHandle h = 0;
    ASSERT_TRUE(waitFor([&] { return (h = plat::findWindow("QWidget", "证书消息客户端")) != 0; }));
    // The message client starts with a hidden window.
    EXPECT_FALSE(plat::isWindowVisible(h));

    // After these two posts, the window must become visible and the program keep running.
    ASSERT_EQ(plat::postMessage(h, 1226, 0, 0), plat::kOk);
    ASSERT_EQ(plat::postMessage(h, 1225, 0, 0), plat::kOk);
    ASSERT_TRUE(waitFor([&] { return plat::isWindowVisible(h); }));
    EXPECT_TRUE(client.running());

    ASSERT_EQ(plat::postMessage(h, 1227, 0, 0), plat::kOk);
    // Message 1227 makes the client exit with 0 and unregister its window; all three messages are
    // logged in order.
    EXPECT_EQ(client.wait(5000), 0);
    EXPECT_EQ(plat::findWindow("QWidget", "证书消息客户端"), 0u);
    EXPECT_EQ(record("ZelkMessage.exe.messages"), "1226\t0\t0\n1225\t0\t0\n1227\t0\t0\n");
}

TEST_F(CompanionDoublesTest, MessageClientAskedToExitWhenDoneExitsByItself) {
    // With these arguments the client exits by itself, logging its one start.
    Background client("ZelkMessage.exe", {"-req_pub_msg", "-runend_exit"});
    EXPECT_EQ(client.wait(5000), 0);
    EXPECT_EQ(starts("ZelkMessage.exe").size(), 1u);
}

// The exit variable is set only while the three programs start, so they inherit it and later tests
// do not.
TEST_F(CompanionDoublesTest, OtherProgramsHaveNoWindowAndCanBeToldWhenToExit) {
    ::setenv("ZELK_COMPANION_EXIT_AFTER_MS", "300", 1);
    Background update("zelk_update.exe", {});
    Background cohorts("Cohorts.exe", {});
    Background probe("TokenProbe.exe", {});
    ::unsetenv("ZELK_COMPANION_EXIT_AFTER_MS");
    // The test waits until two of the programs have started, so the empty window list is not just
    // a check made too early.
    ASSERT_TRUE(waitFor([&] { return starts("TokenProbe.exe").size() == 1 && starts("Cohorts.exe").size() == 1; }));
    EXPECT_TRUE(plat::listWindows().empty());
    EXPECT_EQ(update.wait(5000), 0);
    EXPECT_EQ(cohorts.wait(5000), 0);
    EXPECT_EQ(probe.wait(5000), 0);
}

TEST_F(CompanionDoublesTest, SecondMessageClientFindsTheMutexHeldAndLeaves) {
    Background first("ZelkMessage.exe", {});
    ASSERT_TRUE(waitFor([] { return plat::findWindow("QWidget", "证书消息客户端") != 0; }));
    // The second client still logs its start and exits 0, while the first keeps running and keeps
    // the only window.
    Background second("ZelkMessage.exe", {"-req_all_msg"});
    EXPECT_EQ(second.wait(5000), 0);
    EXPECT_EQ(starts("ZelkMessage.exe").size(), 2u);
    EXPECT_TRUE(first.running());
    EXPECT_EQ(plat::listWindows().size(), 1u);
}

}  // namespace
