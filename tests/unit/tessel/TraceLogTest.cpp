/*
 * Tests the process-wide trace log: it initialises only once, its option bits choose the prefix
 * fields, it can truncate or append, it recovers from a deleted file, it reports open failures,
 * and it shuts down either directly or through a session, with whole lines kept intact under
 * concurrent writers. Each test sets the fixed time zone and holds a FixedClock at kMarch2014, so
 * the expected lines can spell out the date field exactly. The file lives in a temporary root and
 * is read back whole, or as "<missing>" when absent. TearDown shuts the log down so the next test
 * can initialise it again.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <thread>
#include <vector>

#include "LogTestSupport.h"
#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "plat/system.h"
#include "tessel/Clock.h"
#include "tessel/TraceLog.h"

using namespace tessel;

namespace {

class TraceLogTest : public ::testing::Test {
protected:
    // The time zone must be set before anything formats a time, or the date field would follow the
    // machine's zone.
    void SetUp() override { logtest::useChinaTime(); }
    // Runs even when the test already shut down; the second shutdown then answers
    // kTraceNotInitialised, which is ignored here.
    void TearDown() override { traceLogShutdown(); }

    std::string logPath() const { return root_.file("trace.log"); }
    std::string contents() const { return logtest::readFile(logPath()); }

    zelktest::TempSysRoot root_;
    // Lives for the whole test, so every line written in it carries the same moment.
    FixedClock clock_{logtest::kMarch2014};
};

// A null path is refused with its own code and leaves the log uninitialised, so TearDown's
// shutdown has nothing to close.
TEST_F(TraceLogTest, WritesBeforeInitialisationFailAndCreateNoFile) {
    EXPECT_EQ(kTraceNotInitialised, TLOG_ERROR("early %d\n", 1));
    EXPECT_EQ(kTraceNotInitialised, traceLogWriteRaw("early\n"));
    EXPECT_FALSE(plat::fileExists(logPath()));
    EXPECT_EQ(kTraceNullPath, traceLogInit(nullptr, kLogStandard, false));
}

// Initialising alone creates no file; the file appears only at the first write.
TEST_F(TraceLogTest, SecondInitialisationKeepsTheFirstPathAndTouchesNoFile) {
    ASSERT_EQ(kTraceOk, traceLogInit(logPath().c_str(), kLogStandard, false));
    EXPECT_FALSE(plat::fileExists(logPath()));
    // The refused call asks for truncation and no options, yet the line below still has the
    // standard prefix and goes to the first path.
    EXPECT_EQ(kTraceAlreadyInitialised, traceLogInit(root_.file("other.log").c_str(), 0, true));
    EXPECT_EQ(logPath(), traceLogPath());
    // The macro records the line where it is expanded, so this captures the line number of the
    // macro call just below.
    const int line = __LINE__ + 1;
    TLOG_INFO("x");
    // No newline is added to a message: the file holds "x" with nothing after it.
    EXPECT_EQ("[IFO][2014-03-05 14:13:20][\"TraceLogTest.cpp\"][L-" + std::to_string(line) + "] ==> x", contents());
}

TEST_F(TraceLogTest, StandardLineWithoutBreakRunsIntoTheNext) {
    ASSERT_EQ(kTraceOk, traceLogInit(logPath().c_str(), kLogStandard, false));
    const int line = __LINE__ + 1;
    // Because this message has no trailing newline, the raw write below continues the same line,
    // and the raw write adds no prefix of its own.
    EXPECT_EQ(kTraceOk, TLOG_ERROR("CryptAcquireContext %d", 5));
    EXPECT_EQ(kTraceOk, traceLogWriteRaw("raw %s\n", "text"));
    const std::string expected = std::string("[ERR]") + logtest::kMarch2014Field + "[\"TraceLogTest.cpp\"][L-" +
                                 std::to_string(line) + "] ==> CryptAcquireContext 5raw text\n";
    EXPECT_EQ(expected, contents());
}

TEST_F(TraceLogTest, OptionBitsSelectThePrefixFields) {
    // Escapes regex metacharacters so that the user name matches literally; for example "a.b"
    // becomes "a\.b".
    const std::string user = std::regex_replace(plat::userName(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    struct Case {
        uint32_t options;
        int severity;
        std::string pattern;
    };
    // The patterns fix the field order as severity, user, date, file, line and thread. Only the
    // line field is followed by a space, and kSevNone prints no severity field.
    const std::vector<Case> cases = {
        {0, kSevNone, R"(==> m\n)"},
        {0, kSevWarning, R"(\[WAR\]==> m\n)"},
        {kLogDateTime, kSevInfo, R"(\[IFO\]\[2014-03-05 14:13:20\]==> m\n)"},
        // The path as the compiler names the file: absolute, or relative when the build asks for that.
        {kLogFileLine | kLogFullPath, kSevError,
         R"(\[ERR\]\[".*tests/unit/tessel/TraceLogTest\.cpp"\]\[L-\d+\] ==> m\n)"},
        {kLogThread, kSevError, R"(\[ERR\]\[T-\d+\]==> m\n)"},
        {kLogUserName | kLogDateTime | kLogFileLine | kLogThread, kSevInfo,
         R"(\[IFO\]\[)" + user + R"(\]\[2014-03-05 14:13:20\]\["TraceLogTest\.cpp"\]\[L-\d+\] \[T-\d+\]==> m\n)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Truncate mode gives each case a fresh file, and the shutdown at the end of the loop lets
        // the next case initialise.
        ASSERT_EQ(kTraceOk, traceLogInit(logPath().c_str(), c.options, true));
        TLOG(c.severity, "m\n");
        EXPECT_TRUE(std::regex_match(contents(), std::regex(c.pattern))) << contents();
        traceLogShutdown();
    }
}

TEST_F(TraceLogTest, TruncateModeKeepsOnlyTheLastPiece) {
    ASSERT_EQ(kTraceOk, traceLogInit(logPath().c_str(), 0, true));
    traceLogWriteRaw("first\n");
    traceLogWriteRaw("second\n");
    // In truncate mode each write replaces what was there before.
    EXPECT_EQ("second\n", contents());
}

TEST_F(TraceLogTest, DeletedFileIsRecreatedByTheNextWrite) {
    ASSERT_EQ(kTraceOk, traceLogInit(logPath().c_str(), 0, false));
    traceLogWriteRaw("one\n");
    // With the file gone, the next append write opens the path again and creates the file, so only
    // the later text is in it.
    ASSERT_EQ(0, std::remove(logPath().c_str()));
    EXPECT_EQ(kTraceOk, traceLogWriteRaw("two\n"));
    EXPECT_EQ("two\n", contents());
}

TEST_F(TraceLogTest, UnopenableFileAnswers2AndKeepsTheErrorCode) {
    // None of the folders exist. Initialisation still succeeds because it touches no file, and
    // then every write fails to open.
    const std::string path = root_.file("no/such/folder/trace.log");
    ASSERT_EQ(kTraceOk, traceLogInit(path.c_str(), kLogStandard, false));
    EXPECT_EQ(kTraceOpenFailed, TLOG_ERROR("lost\n"));
    EXPECT_EQ(kTraceOpenFailed, traceLogWriteRaw("lost\n"));
    // The errno from the failed open is kept for the caller.
    EXPECT_EQ(ENOENT, traceLogLastOpenError());
}

TEST_F(TraceLogTest, ShutdownEndsWriting) {
    ASSERT_EQ(kTraceOk, traceLogInit(logPath().c_str(), 0, false));
    EXPECT_EQ(kTraceOk, traceLogShutdown());
    EXPECT_EQ(kTraceNotInitialised, traceLogWriteRaw("late\n"));
    EXPECT_EQ(kTraceNotInitialised, traceLogShutdown());
    // Nothing was written, so shutting down leaves no file behind.
    EXPECT_FALSE(plat::fileExists(logPath()));
}

TEST_F(TraceLogTest, SessionShutsDownOnlyWhatItOpened) {
    ASSERT_EQ(kTraceOk, traceLogInit(logPath().c_str(), 0, false));
    {
        TraceLogSession second;
        // A session whose open was refused must not shut down the log that is already open when it
        // is destroyed.
        EXPECT_EQ(kTraceAlreadyInitialised, second.open(root_.file("other.log"), 0, false));
    }
    EXPECT_EQ(kTraceOk, traceLogWriteRaw("still open\n"));
    {
        // The log is shut down first so that this session's open can succeed. The session then
        // closes the log at the end of the scope.
        traceLogShutdown();
        TraceLogSession session;
        EXPECT_EQ(kTraceOk, session.open(logPath(), 0, false));
    }
    EXPECT_EQ(kTraceNotInitialised, traceLogWriteRaw("closed\n"));
}

// Four threads each write 200 lines with a 300-character payload. Every line must match the full
// pattern, and there must be exactly 800 of them.
TEST_F(TraceLogTest, LinesFromManyThreadsNeverInterleave) {
    ASSERT_EQ(kTraceOk, traceLogInit(logPath().c_str(), kLogStandard, false));
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    const std::string payload(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) TLOG_INFO("t%d %s\n", t, payload.c_str());
        });
    }
    for (auto& th : threads) th.join();
    const std::string text = contents();
    const std::regex lineRe(R"(\[IFO\]\[2014-03-05 14:13:20\]\["TraceLogTest\.cpp"\]\[L-\d+\] ==> t\d x{300})");
    size_t count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Each piece of text must end in a newline, so a torn or unterminated final line fails
        // here.
        ASSERT_NE(std::string::npos, end);
        ASSERT_TRUE(std::regex_match(text.substr(start, end - start), lineRe)) << text.substr(start, end - start);
        ++count;
        start = end + 1;
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kLines), count);
}

}  // namespace
