/*
 * Tests the path mapping, folder lookups and host queries of plat/system.h against a TempSysRoot.
 * In that root, the drive_c folder is where Windows drive paths are mapped.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "plat/sysroot.h"
#include "plat/system.h"

using namespace plat;

namespace {

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override { sysRoot(); }
    zelktest::TempSysRoot root_;
};

// Any drive letter, in either case and including D:, maps under root/drive_c. Backslashes become
// slashes, empty and '.' segments are dropped, a trailing separator is removed, and '..' stops at
// the drive root. Paths without a drive letter keep every segment and only have their separators
// changed.
TEST_F(SystemTest, WindowsPathsMapIntoDriveC) {
    const std::string c = root_.path() + "/drive_c";
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"C:\\QRTClient_Zelk.dmp", c + "/QRTClient_Zelk.dmp"},
        {"c:/ProgramData/Zelk/", c + "/ProgramData/Zelk"},
        {"D:\\a\\\\b\\.\\c", c + "/a/b/c"},
        {"C:", c},
        {"C:\\", c},
        {"C:\\a\\..\\..\\..\\etc\\passwd", c + "/etc/passwd"},  // never above the drive's root
        {".\\content\\main.html", "./content/main.html"},
        {"/usr/bin/x", "/usr/bin/x"},
        {"relative", "relative"},
    };
    for (const auto& k : cases) EXPECT_EQ(mapWindowsPath(k.in), k.out) << k.in;
}

TEST_F(SystemTest, FoldersAndModule) {
    EXPECT_EQ(commonAppDataFolder(), root_.path() + "/drive_c/ProgramData");
    std::string self = moduleFileName();
    ASSERT_FALSE(self.empty());
    // The module file name is the absolute path of the running test binary, so its last component
    // is the executable's name.
    EXPECT_EQ(self.substr(self.rfind('/') + 1), "plat_core_unit_tests");
    EXPECT_EQ(self[0], '/');
}

TEST(SystemInfo, EnvironmentMachineAndUser) {
    ::setenv("ZELK_TEST_VALUE", "v 1", 1);
    EXPECT_EQ(environmentValue("ZELK_TEST_VALUE"), "v 1");
    ::unsetenv("ZELK_TEST_VALUE");
    EXPECT_EQ(environmentValue("ZELK_TEST_VALUE"), "");

    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(nativeSystemIs64Bit(), std::string(u.machine) == "x86_64");
    EXPECT_FALSE(userName().empty());
    // Only a root run has a known user name, so the name is compared exactly only in that case.
    if (::getuid() == 0) {
        EXPECT_EQ(userName(), "root");
    }
}

}  // namespace
