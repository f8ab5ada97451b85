// A full disk under the system root (a small tmpfs mounted for the test): writing the settings, the trace
// log and the operation log fails quietly, the settings on disk stay the old ones, and writes work again
// once there is room; a crash whose dump finds no room still ends in its own signal after the report ran.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "SettingsFile.h"
#include "SettingsKeys.h"
#include "plat/fileutil.h"
#include "plat/sysroot.h"
#include "tessel/CLogger.h"
#include "tessel/TraceLog.h"

namespace {

namespace fs = std::filesystem;

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zelk-fulldisk-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mount_ = pattern;
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=512k") != 0) {
            const std::string why = std::strerror(errno);
            fs::remove(mount_);
            mount_.clear();
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << why << "); run as root to test a full disk";
        }
        ::setenv("ZELK_SYSROOT", (mount_ + "/root").c_str(), 1);
        plat::resetSysRootCache();
        plat::initSysRoot();
    }

    void TearDown() override {
        if (mount_.empty()) return;
        ::umount2(mount_.c_str(), MNT_DETACH);
        fs::remove(mount_);
        ::unsetenv("ZELK_SYSROOT");
        plat::resetSysRootCache();
    }

    // Takes every free block with one file.
    void fill() {
        std::FILE* f = std::fopen((mount_ + "/filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
        // Small writes may still find room in a partly used block: take those bytes too.
        f = std::fopen((mount_ + "/filler2").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        while (std::fputc('x', f) != EOF && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    void makeRoom() {
        fs::remove(mount_ + "/filler");
        fs::remove(mount_ + "/filler2");
    }

    std::string mount_;
};

TEST_F(FullDiskTest, WritesFailQuietlyAndTheOldSettingsStay) {
    const std::string folder = plat::sysPath("drive_c/ProgramData/Zelk");
    const std::string path = folder + "/config/global.json";
    SettingsFile settings(path);
    settings.setHasCertShow(false);
    settings.setRenewalTime("9110000071092841XA", 1);
    const std::string before = plat::readWholeFile(path).value_or("");
    tessel::traceLogInit((folder + "/zelk_certmgr.log").c_str(), 0, false);
    LOGGER::CLogger::instance().init(folder + "/log", "zelk_certmgr", LOGGER::kLevelInformation);

    fill();
    settings.setHasCertShow(true);
    settings.setRenewalTime("9110000071092841XA", 2);
    settings.setRenewalTime("new holder", 3);
    for (int i = 0; i < 100; ++i) {
        TLOG_ERROR("line %d of a log on a full disk\n", i);
        LOGGER::CLogger::instance().error("line %d of a log on a full disk", i);
    }
    EXPECT_EQ(plat::readWholeFile(path).value_or(""), before);
    for (const auto& entry : fs::directory_iterator(folder + "/config")) {
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path() << " was left behind";
    }

    makeRoom();
    settings.setHasCertShow(true);
    Json::Value doc;
    ASSERT_TRUE(Json::Reader().parse(plat::readWholeFile(path).value_or(""), doc));
    EXPECT_TRUE(doc[settings::kClientSection][settings::kHasCertShow].asBool());
    tessel::traceLogShutdown();
}

#ifdef CRASH_VICTIM
TEST_F(FullDiskTest, DumpOnAFullDiskStillRunsTheReportAndEndsInTheCrashsSignal) {
    const std::string dump = plat::sysPath("drive_c/QRTClient_Zelk.dmp");
    // The report program notes, outside the full disk, that it ran, for which dump, while the crashed
    // process still waited for it.
    char notesDir[] = "/tmp/zelk-fulldisk-report-XXXXXX";
    ASSERT_NE(::mkdtemp(notesDir), nullptr);
    const std::string notes = std::string(notesDir) + "/report.txt";
    const std::string report = std::string(notesDir) + "/report.sh";
    ASSERT_TRUE(plat::writeFileAtomic(
        report, "#!/bin/sh\n{ echo \"arg=$1\"; kill -0 $PPID && echo parent-waiting; } > '" + notes + "'\n"));
    fs::permissions(report, fs::perms::owner_all);
    fill();

    const pid_t victim = ::fork();
    ASSERT_GE(victim, 0);
    if (victim == 0) {
        ::execl(CRASH_VICTIM, CRASH_VICTIM, "fault-main", dump.c_str(), report.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(victim, ::waitpid(victim, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(SIGSEGV, WTERMSIG(status));
    const std::string noted = plat::readWholeFile(notes).value_or("");
    EXPECT_EQ("arg=" + dump + "\nparent-waiting\n", noted);
    fs::remove_all(notesDir);
}
#endif

}  // namespace
