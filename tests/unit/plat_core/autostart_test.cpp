/*
 * Checks the mirror from the current user's Run key to desktop autostart files. Setting a text
 * value writes configHome/autostart/zelk-<name>.desktop, whose Exec line runs the command, and
 * removing or retyping the value removes that file. Each test opens the Run key read-write in
 * SetUp, once root_ has set up a temporary system root. entry and entryExists read the file back,
 * and entry gives an empty string when the file is missing.
 */
#include <gtest/gtest.h>

#include <string>

#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "plat/registry.h"
#include "plat/sysroot.h"

using namespace plat;

namespace {

constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class AutostartMirrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        sysRoot();
        ASSERT_EQ(RegKey::open(Hive::CurrentUser, kRun, kKeyReadWrite, run_), kOk);
    }
    std::string entry(const std::string& name) const {
        return readWholeFile(root_.configHome() + "/autostart/zelk-" + name + ".desktop").value_or("");
    }
    bool entryExists(const std::string& name) const {
        return fileExists(root_.configHome() + "/autostart/zelk-" + name + ".desktop");
    }

    zelktest::TempSysRoot root_;
    RegKey run_;
};

TEST_F(AutostartMirrorTest, LogonEntryBecomesAnAutostartFileThatRunsTheCommand) {
    ASSERT_EQ(run_.setText("ZELKCertManager", "\"/opt/zelk cert/ZelkCertManager\" -silent"), kOk);
    const std::string text = entry("ZELKCertManager");
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"/opt/zelk cert/ZelkCertManager\" -silent\n"), std::string::npos) << text;

    // The value name is case-insensitive: another spelling rewrites the same entry.
    ASSERT_EQ(run_.setText("zelkcertmanager", "/usr/bin/ZelkCertManager -silent"), kOk);
    EXPECT_NE(entry("ZELKCertManager").find("\nExec=/usr/bin/ZelkCertManager -silent\n"), std::string::npos);

    // Deleting under a third spelling removes the one shared entry.
    ASSERT_EQ(run_.deleteValue("ZELKCERTMANAGER"), kOk);
    EXPECT_FALSE(entryExists("ZELKCertManager"));
}

// Each command must reach the Exec line with shell and desktop-file specials made inert. Percent
// signs are doubled. Arguments holding $, backticks, semicolons, backslashes or quotes are wrapped
// in double quotes with their escapes doubled. A quoted Windows path is mapped into the root's
// drive_c with forward slashes.
TEST_F(AutostartMirrorTest, ArgumentsAreQuotedSoNothingIsInterpreted) {
    struct Case {
        const char* command;
        const char* exec;
    };
    const Case cases[] = {
        {"/bin/prog 100%", "/bin/prog 100%%"},
        {"/bin/prog \"$HOME\" `id`", "/bin/prog \"\\\\$HOME\" \"\\\\`id\\\\`\""},
        {"/bin/prog a;b \"x y\"", "/bin/prog \"a;b\" \"x y\""},
        {"/bin/prog back\\slash", "/bin/prog \"back\\\\\\\\slash\""},
        {"/bin/prog \"say \\\"hi\\\"\"", "/bin/prog \"say \\\\\"hi\\\\\"\""},
        {"\"C:\\Program Files\\Zelk\\ZelkCertManager.exe\" -silent", nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run_.setText("Probe", c.command), kOk);
        const std::string text = entry("Probe");
        if (c.exec) {
            EXPECT_NE(text.find(std::string("\nExec=") + c.exec + "\n"), std::string::npos) << c.command << "\n"
                                                                                            << text;
        } else {
            // A Windows program path maps into drive_c/.
            EXPECT_NE(
                text.find("\nExec=\"" + root_.path() + "/drive_c/Program Files/Zelk/ZelkCertManager.exe\" -silent\n"),
                std::string::npos)
                << text;
        }
    }
}

TEST_F(AutostartMirrorTest, NonCommandValuesAndDeletedKeysLeaveNoEntry) {
    ASSERT_EQ(run_.setText("Other", "/bin/true"), kOk);
    ASSERT_TRUE(entryExists("Other"));
    // A value that is turned into a DWORD, or set to empty text, drops its entry.
    ASSERT_EQ(run_.setDword("Other", 1), kOk);
    EXPECT_FALSE(entryExists("Other"));
    ASSERT_EQ(run_.setText("Other", ""), kOk);
    EXPECT_FALSE(entryExists("Other"));

    ASSERT_EQ(run_.setText("A", "/bin/a"), kOk);
    // Slashes in the value name are percent-encoded, so the file stays inside the autostart
    // folder.
    ASSERT_EQ(run_.setText("B/../../evil", "/bin/b"), kOk);
    EXPECT_TRUE(entryExists("A"));
    EXPECT_TRUE(entryExists("B%2F..%2F..%2Fevil"));
    // Deleting an ancestor of the Run key removes the entries of every value under it.
    ASSERT_EQ(RegKey::deleteKey(Hive::CurrentUser, "Software\\Microsoft\\Windows"), kOk);
    EXPECT_FALSE(entryExists("A"));
    EXPECT_FALSE(entryExists("B%2F..%2F..%2Fevil"));
}

// Only the current user's Run key is mirrored: the machine's Run key and the RunOnce key leave no
// file.
TEST_F(AutostartMirrorTest, OtherKeysAreNotMirrored) {
    RegKey machineRun;
    ASSERT_EQ(RegKey::create(Hive::LocalMachine, kRun, machineRun), kOk);
    ASSERT_EQ(machineRun.setText("Machine", "/bin/true"), kOk);
    RegKey runOnce;
    ASSERT_EQ(RegKey::create(Hive::CurrentUser, std::string(kRun) + "Once", runOnce), kOk);
    ASSERT_EQ(runOnce.setText("Once", "/bin/true"), kOk);
    EXPECT_FALSE(entryExists("Machine"));
    EXPECT_FALSE(entryExists("Once"));
}

}  // namespace
