/*
 * Exercises the tessel helpers over the plat layer inside a temporary system root: registry keys
 * that log or raise XException, named mutexes and events, executable and shared data folders,
 * reading and opening files, process lookup, browser and environment paths, GBK text and shared
 * memory keys. Failures are checked through XException's module, code and message, whose text has
 * the form [module][]==> call Code:n and a newline.
 */
#include <gtest/gtest.h>

#include <QString>
#include <cstdlib>
#include <filesystem>

#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "plat/registry.h"
#include "plat/sysroot.h"
#include "plat/system.h"
#include "tessel/EventObject.h"
#include "tessel/Folders.h"
#include "tessel/NamedMutexObject.h"
#include "tessel/RegistryKey.h"
#include "tessel/SharedMemoryKey.h"
#include "tessel/SystemHelpers.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

using namespace tessel;

namespace {

constexpr const char* kKeyPath = "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup";

class RegistryKeyTest : public ::testing::Test {
protected:
    // Each test gets a trace log in the temporary root, where query failures are written, and a
    // key holding DWORD Count = 7 for the wrong-type case.
    void SetUp() override {
        ASSERT_EQ(kTraceOk, traceLogInit(log().c_str(), 0, false));
        plat::RegKey key;
        ASSERT_EQ(plat::kOk, plat::RegKey::create(plat::Hive::CurrentUser, kKeyPath, key));
        ASSERT_EQ(plat::kOk, key.setDword("Count", 7));
    }
    void TearDown() override { traceLogShutdown(); }
    std::string log() const { return root_.file("trace.log"); }
    std::string logText() const { return plat::readWholeFile(log()).value_or(""); }

    zelktest::TempSysRoot root_;
};

TEST_F(RegistryKeyTest, QueriesLogTheirFailureAndAnswerMinusOne) {
    RegistryKey key;
    key.open(kKeyPath, plat::kKeyRead, plat::Hive::CurrentUser);
    std::string text = "unchanged";
    // Queries answer -1 without raising; log entries are appended with no separator, and the
    // output argument keeps its old text.
    EXPECT_EQ(-1, key.queryText("Missing", text));
    EXPECT_EQ("[ERR]==> RegQueryValueEx cszValueName=Missing, code:2", logText());
    // Count holds a DWORD, logged as type 4, so a text query fails.
    EXPECT_EQ(-1, key.queryText("Count", text));
    EXPECT_EQ(
        "[ERR]==> RegQueryValueEx cszValueName=Missing, code:2"
        "[ERR]==> RegQueryValueEx cszValueName=Count, value type is not REG_SZ,is 4",
        logText());
    EXPECT_EQ("unchanged", text);
}

TEST_F(RegistryKeyTest, WriteReadAndDeleteThroughAnOpenKey) {
    RegistryKey key;
    key.open(kKeyPath, plat::kKeyReadWrite, plat::Hive::CurrentUser);
    key.setText("USER_CERT_TRUSTID", "T-123");
    std::string text;
    EXPECT_EQ(0, key.queryText("USER_CERT_TRUSTID", text));
    EXPECT_EQ("T-123", text);
    key.deleteValue("USER_CERT_TRUSTID");
    EXPECT_EQ(-1, key.queryText("USER_CERT_TRUSTID", text));
}

// Each case must throw; ADD_FAILURE after the call catches one that returned, and SCOPED_TRACE
// names it.
TEST_F(RegistryKeyTest, FailuresRaiseWithTheirCodesAndTexts) {
    struct Case {
        std::function<void()> call;
        int code;
        std::string text;
    };
    RegistryKey readOnly;
    readOnly.open(kKeyPath, plat::kKeyRead, plat::Hive::CurrentUser);
    // Opening a missing key fails with code 2; writing or deleting through a read-only key fails
    // with code 5.
    const std::vector<Case> cases = {
        {[] {
             RegistryKey k;
             k.open("SOFTWARE\\Nobody", plat::kKeyRead, plat::Hive::CurrentUser);
         },
         2, "RegOpenKeyEx regPath = SOFTWARE\\Nobody"},
        {[&] { readOnly.setText("V", "x"); }, 5, "RegSetValueEx cszValueName=V sValue: x"},
        {[&] { readOnly.deleteValue("Count"); }, 5, "RegDeleteValue cszName=Count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            c.call();
            ADD_FAILURE() << "not thrown";
        } catch (const XException& e) {
            EXPECT_EQ("win_reg", e.module());
            EXPECT_EQ(c.code, e.code());
            // The message must contain module, call text, code and a trailing newline in exactly
            // this form.
            EXPECT_NE(std::string::npos,
                      e.message().find("[win_reg][]==> " + c.text + " Code:" + std::to_string(c.code) + "\n"))
                << e.message();
        }
    }
}

TEST(NamedMutexObject, SecondHandleFindsItExistingAndDoesNotOwnIt) {
    zelktest::TempSysRoot root;
    // The name goes through toAnsi, covering a non-ASCII name in GBK.
    const std::string name = toAnsi(QString::fromUtf8("ZELK数字证书客户端"));
    NamedMutexObject first;
    first.create(name);
    EXPECT_FALSE(first.existedAlready());
    {
        NamedMutexObject second;
        second.create(name);
        EXPECT_TRUE(second.existedAlready());
        second.releaseAndClose();  // not the owner: no effect on the first
    }
    // Once the owner releases and the second handle is gone, a new create finds no existing mutex.
    first.releaseAndClose();
    NamedMutexObject third;
    third.create(name);
    EXPECT_FALSE(third.existedAlready());
}

TEST(EventObject, AutoResetEventWakesOneWait) {
    EventObject event;
    EXPECT_FALSE(event.wait(0));  // not created yet
    event.create(true, false);
    EXPECT_FALSE(event.wait(10));
    event.set();
    EXPECT_TRUE(event.wait(0));
    // One set lets one wait through; the event then clears itself, so the next zero-timeout wait
    // fails.
    EXPECT_FALSE(event.wait(0));
}

TEST(Folders, ExecutableAndSharedDataFolders) {
    zelktest::TempSysRoot root;
    std::string exe;
    // The folder helpers end with a separator, except sharedDataFolder's output, which comes
    // without one and is reported with 0.
    ASSERT_TRUE(executableFolder(exe));
    EXPECT_EQ(std::string(ZELK_BIN_DIR) + "/", exe);
    EXPECT_EQ(root.file("drive_c/ProgramData/Zelk/"), sharedDataFolderWithSeparator());
    std::string shared;
    EXPECT_EQ(0, sharedDataFolder(shared));
    EXPECT_EQ(root.file("drive_c/ProgramData/Zelk"), shared);
}

TEST(Folders, UnusableAllUsersFolderFallsBackToTheFixedFolder) {
    zelktest::TempSysRoot root;
    plat::sysRoot();
    // ProgramData becomes a plain file so commonAppDataFolder answers empty; the helper then falls
    // back to the fixed Windows path, mapped into the root.
    std::filesystem::remove_all(root.file("drive_c/ProgramData"));
    ASSERT_TRUE(plat::writeFileAtomic(root.file("drive_c/ProgramData"), "not a folder"));
    ASSERT_EQ("", plat::commonAppDataFolder());
    EXPECT_EQ(plat::mapWindowsPath("C:\\ProgramData\\Zelk\\"), sharedDataFolderWithSeparator());
    std::string shared = "untouched";
    // On failure the output string is left unchanged.
    EXPECT_EQ(-1, sharedDataFolder(shared));
    EXPECT_EQ("untouched", shared);
}

TEST(SystemHelpers, ReadBinaryFile) {
    zelktest::TempSysRoot root;
    // A NUL and a 0xff byte show nothing stops at or changes them.
    const std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(plat::writeFileAtomic(root.file("f.bin"), bytes));
    EXPECT_EQ(bytes, readBinaryFile(root.file("f.bin")));
    try {
        // A missing file raises with module cpp and code 0.
        readBinaryFile(root.file("missing.bin"));
        FAIL() << "not thrown";
    } catch (const XException& e) {
        EXPECT_EQ("cpp", e.module());
        EXPECT_EQ(0, e.code());
        EXPECT_NE(std::string::npos, e.message().find("[cpp][]==> ReadBinaryFileW Code:0\n"));
    }
}

TEST(SystemHelpers, ProcessLookupIsExactAndCaseSensitive) {
    // The test binary's own name matches only exactly: a different case or a prefix does not.
    EXPECT_TRUE(isProcessRunning("tessel_tests"));
    EXPECT_FALSE(isProcessRunning("TESSEL_TESTS"));
    EXPECT_FALSE(isProcessRunning("tessel_test"));
}

TEST(SystemHelpers, OpenFileHandsTheDocumentToTheDefaultHandlerOrRaises) {
    zelktest::TempSysRoot root;
    const std::string record = root.file("opened.txt");
    const std::string opener = root.file("opener.sh");
    // The opener script writes its first argument into record, showing which path was handed over.
    ASSERT_TRUE(plat::writeFileAtomic(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + "'\n"));
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    ::setenv("ZELK_OPENER", opener.c_str(), 1);
    const std::string doc = root.file("notes.txt");
    ASSERT_TRUE(plat::writeFileAtomic(doc, "x"));
    openFile(doc);
    // Opening can finish after openFile returns, so the record is polled for up to 250 × 20 ms = 5
    // s.
    for (int i = 0; i < 250 && !plat::fileExists(record); ++i) ::usleep(20000);
    EXPECT_EQ(doc, plat::readWholeFile(record).value_or(""));

    try {
        openFile(root.file("missing.txt"));
        ADD_FAILURE() << "not thrown";
    } catch (const XException& e) {
        EXPECT_EQ("win_reg", e.module());
        // Error codes from this call are 32 or below.
        EXPECT_LE(e.code(), 32);
        EXPECT_NE(std::string::npos, e.message().find("==> ShellExecute,file:" + root.file("missing.txt")));
    }
    ::unsetenv("ZELK_OPENER");
}

TEST(SystemHelpers, InternetExplorerPathFollowsDriveAndArchitecture) {
    ::unsetenv("SystemDrive");
    // On a 64-bit system the true flag selects the x86 program folder; false gives the plain one
    // here.
    const std::string programs = isNative64BitSystem() ? "Program Files (x86)" : "Program Files";
    EXPECT_EQ("C:\\" + programs + "\\Internet Explorer\\iexplore.exe", internetExplorerPath(true));
    EXPECT_EQ("C:\\Program Files\\Internet Explorer\\iexplore.exe", internetExplorerPath(false));
    ::setenv("SystemDrive", "D:", 1);
    EXPECT_EQ("D:\\Program Files\\Internet Explorer\\iexplore.exe", internetExplorerPath(false));
    EXPECT_EQ("D:", environmentValue("SystemDrive"));
    ::unsetenv("SystemDrive");
    EXPECT_EQ("", environmentValue("SystemDrive"));
}

TEST(SystemHelpers, QtTextToAnsiIsGbk) {
    // Two CJK characters give four GBK bytes; ASCII passes through unchanged.
    EXPECT_EQ("\xCA\xFD\xD7\xD6", toAnsi(QString::fromUtf8("数字")));
    EXPECT_EQ("abc", toAnsi(QStringLiteral("abc")));
}

TEST(SharedMemoryKey, ScopedToTheSystemRoot) {
    QString first;
    {
        zelktest::TempSysRoot root;
        // Computed inside the first root: the key repeats under that root, starts with the given
        // name and @, and changes under another root.
        first = sharedMemoryKey(QStringLiteral("zelk_cert_manager_window"));
        EXPECT_EQ(first, sharedMemoryKey(QStringLiteral("zelk_cert_manager_window")));
        EXPECT_TRUE(first.startsWith(QStringLiteral("zelk_cert_manager_window@")));
    }
    zelktest::TempSysRoot other;
    EXPECT_NE(first, sharedMemoryKey(QStringLiteral("zelk_cert_manager_window")));
}

}  // namespace
