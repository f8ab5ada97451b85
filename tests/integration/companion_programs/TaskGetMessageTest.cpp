// The message task against the message-client double: started with the mode's arguments when it does not
// run, signalled with the mode's window message when it does.
#include "CompanionFixture.h"

#include <QSignalSpy>

#include "EventLoopWait.h"
#include "TaskGetMessage.h"
#include "plat/window.h"

namespace {

using Args = std::vector<std::string>;

// Ties the message task to the fixture's CompanionPrograms, so its starts and messages reach the
// doubles under the fixture's root.
class TaskGetMessageTest : public CompanionFixture {
protected:
    void SetUp() override {
        task_.setPrograms(&programs_);
        task_.setTimeout(10000);
    }
    // One run in the mode; true when it reported its end.
    bool runMode(int mode, int stay = companion::kStayDefault) {
        task_.setRequested(true);
        task_.setMode(mode, stay, 0);
        task_.start(false);
        return zelktest::spinUntil([&] { return task_.status() == kTaskFinished && !task_.isRunning(); }, 20000);
    }
    // The window message values the double recorded under this root, in the order they arrived.
    std::vector<uint32_t> messages() { return zelktest::companionMessages(root_.path(), companion::kMessageClient); }

    TaskGetMessage task_;
};

TEST_F(TaskGetMessageTest, NotRunningStartsWithTheModesArgumentsButNeverToQuit) {
    // The client does not run yet, and the quit mode does not start it.
    ASSERT_TRUE(runMode(companion::kModeQuit));
    ASSERT_TRUE(runMode(companion::kModeLatestUserMessages));
    // The quit run came first and started nothing: the one start is the second run's.
    ASSERT_TRUE(startedTimes(companion::kMessageClient, 1));
    EXPECT_EQ(Args{"-req_latest_user_msg"}, starts(companion::kMessageClient)[0].args);
}

TEST_F(TaskGetMessageTest, StartArgumentsOfEveryMode) {
    const struct {
        int mode;
        int stay;
        const char* text;
    } cases[] = {
        {1, 2, " -show_main_view"},
        {2, 2, " -req_pub_msg"},
        {3, 2, " -req_all_msg"},
        {4, 2, " -req_latest_user_msg"},
        {5, 2, ""},
        {9, 2, ""},
        {2, 0, " -req_pub_msg -runend_exit"},
        {5, 0, " -runend_exit"},
    };
    // The mode's argument, with " -runend_exit" added when stay is 0; modes 5 and 9 have no
    // argument of their own. Any non-empty text starts with a space.
    for (const auto& c : cases) EXPECT_EQ(c.text, TaskGetMessage::argumentsFor(c.mode, c.stay)) << c.mode;
}

TEST_F(TaskGetMessageTest, StayZeroStartsAClientThatEndsWhenDone) {
    // With stay 0 the double is started with the exit argument and ends by itself once done.
    ASSERT_TRUE(runMode(companion::kModeShowMainView, companion::kStayExitWhenDone));
    ASSERT_TRUE(startedTimes(companion::kMessageClient, 1));
    EXPECT_EQ((Args{"-show_main_view", "-runend_exit"}), starts(companion::kMessageClient)[0].args);
    EXPECT_TRUE(zelktest::waitFor([] { return !CompanionPrograms::isRunning(companion::kMessageClient); }, 20000));
}

TEST_F(TaskGetMessageTest, RunningClientGetsTheModesMessageAndIsNotStartedAgain) {
    QSignalSpy statuses(&task_, &TaskBase::sigStatusUpdate);
    // The routine check mode starts the double with no arguments.
    ASSERT_TRUE(runMode(companion::kModeRoutineCheck));
    ASSERT_TRUE(startedTimes(companion::kMessageClient, 1));
    EXPECT_EQ(Args{}, starts(companion::kMessageClient)[0].args);
    // The runs below are meant to find the client running, so its window must exist first.
    ASSERT_TRUE(zelktest::waitFor(
        [] { return plat::findWindow(companion::kMessageClientClass, companion::kMessageClientTitle) != 0; }, 20000));
    // One run reports two statuses: running, then finished.
    ASSERT_EQ(2, statuses.count());
    EXPECT_EQ(kTaskRunning, statuses[0][0].value<TaskStatus>());
    EXPECT_EQ(kTaskFinished, statuses[1][0].value<TaskStatus>());

    // One value per run, in the order of the loop's modes; the last run's message ends the double.
    const std::vector<uint32_t> expected = {1225, 1229, 1230, 1228, 1226, 0, 1227};
    for (int mode : {1, 2, 3, 4, 5, 8, 6}) {
        // The count before the run plus one, so each wait passes only once this run's message has
        // arrived and the recorded order matches the loop.
        const size_t seen = messages().size() + 1;
        ASSERT_TRUE(runMode(mode)) << mode;
        ASSERT_TRUE(zelktest::waitFor([&] { return messages().size() >= seen; }, 20000)) << mode;
    }
    EXPECT_EQ(expected, messages());
    // The quit message ends the double; it was never started a second time.
    EXPECT_TRUE(zelktest::waitFor([] { return !CompanionPrograms::isRunning(companion::kMessageClient); }, 20000));
    EXPECT_EQ(1u, starts(companion::kMessageClient).size());
}

TEST_F(TaskGetMessageTest, ResetClearsTheRequestedFlag) {
    task_.setRequested(true);
    // reset clears the flag and leaves the status at finished.
    task_.reset();
    EXPECT_FALSE(task_.requested());
    EXPECT_EQ(kTaskFinished, task_.status());
}

}  // namespace
