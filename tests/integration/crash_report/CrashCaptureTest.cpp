// Real crashes of a small program that installs the capture: each leaves a minidump that the standard
// reader walks into the program's own functions, the report program runs after the dump is complete while
// the crashed process still waits for it, and the process then dies of its own signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <string>

#include "CrashTestSupport.h"

namespace {
namespace fs = std::filesystem;
using crashtest::readFile;

class CrashCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(crashtest::dumpToolsPresent()) << "dump readers missing: run scripts/install-node-tools.sh";
        dir_ = crashtest::makeTempDir();
        dump_ = dir_ + "/drive_c/QRTClient_Zelk.dmp";
        fs::create_directories(dir_ + "/drive_c");
        // The report double notes what it found when it ran: the dump's size and whether the crashed
        // process (its parent) was still there waiting.
        report_ = dir_ + "/report.sh";
        crashtest::writeFile(report_,
                             "#!/bin/sh\n{ echo \"arg=$1\"; echo \"size=$(stat -c %s \"$1\" 2>/dev/null)\"; "
                             "kill -0 $PPID && echo parent-waiting; } > '" +
                                 dir_ + "/report.txt'\n");
        fs::permissions(report_, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the victim in `mode` and returns the signal it died of.
    int crash(const std::string& mode, const std::string& dump) {
        crashtest::Spawned victim(CRASH_VICTIM, {mode, dump, report_});
        EXPECT_TRUE(victim.wait(60000));
        EXPECT_TRUE(victim.signalled());
        return victim.signal();
    }

    std::string reportNotes() const { return readFile(dir_ + "/report.txt"); }

    // The walked stack of the dump, with symbols of the victim and of the libraries it loaded.
    std::string walk() const {
        std::vector<std::string> binaries{CRASH_VICTIM};
        for (const char* lib : {"libc.so.6", "libstdc++.so.6", "libgcc_s.so.1"}) {
            for (const char* folder : {"/lib/x86_64-linux-gnu/", "/usr/lib/x86_64-linux-gnu/"}) {
                if (fs::exists(std::string(folder) + lib)) {
                    binaries.push_back(fs::canonical(std::string(folder) + lib).string());
                    break;
                }
            }
        }
        return crashtest::stackwalk(dump_, binaries);
    }

    // "Crash|<reason>|<address>|<thread index>".
    static std::smatch crashLine(const std::string& walked) {
        static const std::regex line(R"(\nCrash\|([^|\n]*)\|([^|\n]*)\|(\d+)\n)");
        std::smatch m;
        std::regex_search(walked, m, line);
        return m;
    }
    static bool threadHasFrame(const std::string& walked, int thread, const std::string& function) {
        return walked.find("\n" + std::to_string(thread) + "|") != std::string::npos &&
               std::regex_search(
                   walked, std::regex("\n" + std::to_string(thread) + R"(\|\d+\|crash_victim\|[^|\n]*)" + function));
    }
    static int threadCount(const std::string& walked) {
        int count = 0;
        while (walked.find("\n" + std::to_string(count) + "|0|") != std::string::npos) ++count;
        return count;
    }

    std::string dir_, dump_, report_;
};

TEST_F(CrashCaptureTest, FaultOnTheMainThreadIsDumpedReportedAndEndsInSigsegv) {
    EXPECT_EQ(SIGSEGV, crash("fault-main", dump_));

    const std::string notes = reportNotes();
    EXPECT_NE(std::string::npos, notes.find("arg=" + dump_)) << notes;
    EXPECT_NE(std::string::npos, notes.find("parent-waiting")) << notes;
    EXPECT_NE(std::string::npos, notes.find("size=" + std::to_string(fs::file_size(dump_)))) << notes;

    const std::string walked = walk();
    const auto crashed = crashLine(walked);
    ASSERT_FALSE(crashed.empty()) << walked;
    EXPECT_EQ("SIGSEGV /SEGV_MAPERR", crashed[1].str());
    EXPECT_EQ("0x0", crashed[2].str());  // the null pointer written through
    const int thread = std::stoi(crashed[3].str());
    EXPECT_TRUE(threadHasFrame(walked, thread, "victimWritesThroughNull")) << walked;
    EXPECT_TRUE(threadHasFrame(walked, thread, "main")) << walked;
    // The idle thread is in the dump with its own stack.
    EXPECT_EQ(2, threadCount(walked)) << walked;
    EXPECT_TRUE(threadHasFrame(walked, 1 - thread, "idleWorkerWaits")) << walked;
    // The module list names the program with the build id its symbols carry.
    EXPECT_TRUE(std::regex_search(walked, std::regex(R"(\nModule\|crash_victim\|\|crash_victim\|[0-9A-F]{33}\|)")))
        << walked;
}

TEST_F(CrashCaptureTest, FaultOnAWorkerThreadShowsEveryThread) {
    EXPECT_EQ(SIGSEGV, crash("fault-worker", dump_));
    EXPECT_NE(std::string::npos, reportNotes().find("parent-waiting"));

    const std::string walked = walk();
    const auto crashed = crashLine(walked);
    ASSERT_FALSE(crashed.empty()) << walked;
    const int thread = std::stoi(crashed[3].str());
    EXPECT_TRUE(threadHasFrame(walked, thread, "victimWorkerFaults")) << walked;
    EXPECT_EQ(3, threadCount(walked)) << walked;
    // The main thread, waiting in join, walks down to main.
    bool mainSeen = false;
    for (int t = 0; t < 3; ++t) {
        if (t != thread && threadHasFrame(walked, t, "main\\|")) mainSeen = true;
    }
    EXPECT_TRUE(mainSeen) << walked;
}

TEST_F(CrashCaptureTest, UncaughtExceptionOnAWorkerIsDumpedAsAbort) {
    EXPECT_EQ(SIGABRT, crash("throw-worker", dump_));
    EXPECT_NE(std::string::npos, reportNotes().find("parent-waiting"));
    const std::string walked = walk();
    const auto crashed = crashLine(walked);
    ASSERT_FALSE(crashed.empty()) << walked;
    EXPECT_EQ("SIGABRT", crashed[1].str().substr(0, 7));
    EXPECT_TRUE(threadHasFrame(walked, std::stoi(crashed[3].str()), "victimThrows")) << walked;
}

TEST_F(CrashCaptureTest, SecondCrashReplacesTheFirstDump) {
    EXPECT_EQ(SIGSEGV, crash("fault-worker", dump_));
    ASSERT_EQ("SIGSEGV /SEGV_MAPERR", crashLine(walk())[1].str());
    // Whatever the first file held beyond the second dump's end must go: make it large.
    crashtest::writeFile(dump_, readFile(dump_) + std::string(4 << 20, '\xab'));

    EXPECT_EQ(SIGABRT, crash("abort", dump_));
    const std::string walked = walk();
    const auto crashed = crashLine(walked);
    ASSERT_FALSE(crashed.empty()) << walked;
    EXPECT_EQ("SIGABRT", crashed[1].str().substr(0, 7));
    EXPECT_EQ(2, threadCount(walked));
    EXPECT_LT(fs::file_size(dump_), 4u << 20);
}

TEST_F(CrashCaptureTest, DumpThatCannotBeCreatedStillRunsTheReport) {
    const std::string unwritable = dir_ + "/no-such-folder/QRTClient_Zelk.dmp";
    EXPECT_EQ(SIGSEGV, crash("fault-main", unwritable));
    EXPECT_FALSE(fs::exists(unwritable));
    const std::string notes = reportNotes();
    EXPECT_NE(std::string::npos, notes.find("arg=" + unwritable)) << notes;
    EXPECT_NE(std::string::npos, notes.find("parent-waiting")) << notes;
}

}  // namespace
