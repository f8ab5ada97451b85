/*
 * Checks CLogger's file naming, line format and level filtering inside a temporary system root,
 * with the clock fixed and the local zone set to China time so the stamps are exact. Each logger
 * is given a folder, a base name and a level at init; the file name is the base name plus the year
 * and month at init, and the level counts how many kinds, from fatal downwards, get written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "LogTestSupport.h"
#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "tessel/CLogger.h"
#include "tessel/Clock.h"

using namespace LOGGER;

namespace {

class CLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { logtest::useChinaTime(); }

    zelktest::TempSysRoot root_;
    // Holds now() at kMarch2014 for each test.
    tessel::FixedClock clock_{logtest::kMarch2014};
};

TEST_F(CLoggerTest, EmptyBaseNameWritesTheMonthlyDefaultNameInTheExecutablesFolder) {
    CLogger logger;
    // Empty folder and base name fall back to Mylog in the executable folder, kept with its
    // trailing separator so path() is folder plus name.
    logger.init("", "", kLevelInformation);
    EXPECT_EQ("Mylog_201403.log", logger.name());
    EXPECT_EQ(std::string(ZELK_BIN_DIR) + "/", logger.folder());
    EXPECT_EQ(logger.folder() + "Mylog_201403.log", logger.path());
}

TEST_F(CLoggerTest, LinesHaveNineCharacterTagsAndALocalTimeStamp) {
    CLogger logger;
    const std::string folder = root_.file("deep/log/folder");
    logger.init(folder, "zelk_certmgr", kLevelInformation);
    EXPECT_EQ(folder + "/zelk_certmgr_201403.log", logger.path());
    logger.information("start %d", 1);
    logger.warning("w");
    logger.error("e");
    logger.fatal("f");
    // Each tag is padded to nine characters: [Info] gets three spaces, [Error] and [Fatal] two;
    // the stamp is the fixed clock in local time.
    EXPECT_EQ(
        "[Info]   [2014-03-05 14:13:20] start 1\n"
        "[Warning][2014-03-05 14:13:20] w\n"
        "[Error]  [2014-03-05 14:13:20] e\n"
        "[Fatal]  [2014-03-05 14:13:20] f\n",
        logtest::readFile(logger.path()));
}

TEST_F(CLoggerTest, LevelDropsLinesBelowItsThreshold) {
    struct Case {
        int level;
        std::string expectedTags;
    };
    // Level n keeps the n most severe kinds: 0 writes nothing, 4 writes all four.
    const std::vector<Case> cases = {{0, ""}, {1, "F"}, {2, "FE"}, {3, "FEW"}, {4, "FEWI"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        CLogger logger;
        const std::string folder = root_.file("level" + std::to_string(c.level));
        logger.init(folder, "op", c.level);
        logger.fatal("F");
        logger.error("E");
        logger.warning("W");
        logger.information("I");
        std::string tags;
        // At level 0 no file is made, so the read gives empty text and no tags.
        const std::string text = plat::readWholeFile(logger.path()).value_or("");
        // Each message is one letter, the last character of its line.
        for (size_t pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', pos + 1)) {
            tags += text[pos - 1];
        }
        EXPECT_EQ(c.expectedTags, tags);
    }
}

TEST_F(CLoggerTest, EmptyMessagesAreDropped) {
    CLogger logger;
    logger.init(root_.file("log"), "op", kLevelInformation);
    // An empty formatted message writes nothing, not even an empty file.
    logger.information("%s", "");
    EXPECT_FALSE(plat::fileExists(logger.path()));
}

TEST_F(CLoggerTest, MonthStaysTheOneOfInitialisation) {
    CLogger logger;
    logger.init(root_.file("log/"), "op", kLevelInformation);
    // Forty days after 5 March is 14 April; the stamp follows the clock while the name keeps
    // 201403 from init, and the folder's trailing slash is not doubled.
    tessel::Clock::setFixed(logtest::kMarch2014 + 40 * 86400);  // in April
    logger.information("later");
    EXPECT_EQ(root_.file("log/op_201403.log"), logger.path());
    EXPECT_NE(std::string::npos, logtest::readFile(logger.path()).find("[2014-04-14 14:13:20] later\n"));
}

TEST_F(CLoggerTest, DeletedFileIsRecreatedAndUnwritableFolderDropsLines) {
    CLogger logger;
    logger.init(root_.file("log"), "op", kLevelInformation);
    logger.information("one");
    ASSERT_EQ(0, std::remove(logger.path().c_str()));
    logger.information("two");
    // The next line recreates the file, which then holds only that line.
    EXPECT_EQ("[Info]   [2014-03-05 14:13:20] two\n", logtest::readFile(logger.path()));

    // A folder that cannot be created (its parent is a file): the line is dropped without harm.
    ASSERT_TRUE(plat::writeFileAtomic(root_.file("blocker"), "x"));
    // The blocker file stands where a folder is needed, so the folder cannot be created.
    logger.init(root_.file("blocker/log"), "op", kLevelInformation);
    logger.information("lost");
    EXPECT_FALSE(plat::fileExists(logger.path()));
    logger.information("still no crash");
}

TEST(CLoggerInstance, IsOneObjectForTheProcess) {
    EXPECT_EQ(&CLogger::instance(), &CLogger::instance());
}

}  // namespace
