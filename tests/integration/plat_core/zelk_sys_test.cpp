/*
 * Runs the zelk-sys command-line tool against a fresh TempSysRoot in each test and checks its exit
 * code and output. Success is 0, a missing key or value 1, and bad usage 2. The tests cover init,
 * reg query/set/delete/create, mirroring of Run values into autostart entries, service states, and
 * several programs using a missing root at the same time. One test also reads a value in-process
 * through RegKey, to show that the tool and the library share the same stored registry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "plat/registry.h"
#include "plat/sysroot.h"

using namespace plat;
using zelktest::runProgram;

namespace {

// Written here in its upper-case form; one query below reads it in lower case.
constexpr const char* kSysSetup = "HKCU\\SOFTWARE\\Zelk\\keyMiddleware\\SysSetup";

class ZelkSysTest : public ::testing::Test {
protected:
    // Runs the tool to completion and returns its exit code, stdout and stderr.
    zelktest::RunResult run(const std::vector<std::string>& args) { return runProgram("zelk-sys", args); }
    zelktest::TempSysRoot root_;
};

TEST_F(ZelkSysTest, InitLaysOutAFreshMachine) {
    // init writes the machine hive file and the services folder and seeds default keys, such as
    // the provider type queried below.
    auto r = run({"init"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fileExists(root_.file("registry/HKEY_LOCAL_MACHINE.json")));
    EXPECT_TRUE(fileExists(root_.file("services")));
    r = run({"reg", "query", "HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001", "Name"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Microsoft Base Cryptographic Provider v1.0\n");
    // An extra argument to init is a usage error.
    EXPECT_EQ(run({"init", "extra"}).exitCode, 2);
}

TEST_F(ZelkSysTest, ProgramsStartingTogetherOnAFreshRootAllSeeItsDefaults) {
    // Each program initialises a missing root on first use; one that comes second must wait for the first
    // to finish instead of reading a half-made registry.
    constexpr int kPrograms = 6;
    // Each Background starts its program at once, so all six race on the missing root; each must
    // exit 0, meaning it found the seeded value.
    std::vector<std::unique_ptr<zelktest::Background>> programs;
    for (int i = 0; i < kPrograms; ++i) {
        programs.push_back(std::make_unique<zelktest::Background>(
            "zelk-sys", std::vector<std::string>{"reg", "query",
                                                 "HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\"
                                                 "Provider Types\\Type 001",
                                                 "Name"}));
    }
    for (auto& p : programs) EXPECT_EQ(p->wait(), 0);
}

TEST_F(ZelkSysTest, RegSetQueryDeleteRoundTrip) {
    ASSERT_EQ(run({"reg", "set", kSysSetup, "USER_CERT_TRUSTID", "T-0001"}).exitCode, 0);
    ASSERT_EQ(run({"reg", "set", kSysSetup, "Count", "42", "--dword"}).exitCode, 0);
    // The --dword flag may come before or after the data, and hex is accepted; it reads back as
    // decimal 4294967295.
    ASSERT_EQ(run({"reg", "set", kSysSetup, "Mask", "--dword", "0xFFFFFFFF"}).exitCode, 0);

    // Key path and value name both match regardless of case.
    auto r = run({"reg", "query", "hkcu\\software\\zelk\\keymiddleware\\syssetup", "user_cert_trustid"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "T-0001\n");
    r = run({"reg", "query", kSysSetup});
    EXPECT_EQ(r.exitCode, 0);
    // Without a value name, query prints name<TAB>data lines in the order the values were set.
    EXPECT_EQ(r.out, "USER_CERT_TRUSTID\tT-0001\nCount\t42\nMask\t4294967295\n");

    // What the tool wrote is what the client reads.
    sysRoot();
    RegKey key;
    // The test's own sysRoot() call above lets RegKey read the root the tool wrote; Count must
    // come back as a DWORD, not a string.
    ASSERT_EQ(RegKey::open(Hive::CurrentUser, "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup", kKeyRead, key), kOk);
    RegValue v;
    ASSERT_EQ(key.query("Count", v), kOk);
    EXPECT_EQ(v.type, RegType::Dword);
    EXPECT_EQ(v.dword, 42u);

    EXPECT_EQ(run({"reg", "delete", kSysSetup, "Count"}).exitCode, 0);
    // After the delete, querying the value gives exit 1.
    EXPECT_EQ(run({"reg", "query", kSysSetup, "Count"}).exitCode, 1);
    EXPECT_EQ(run({"reg", "create", "HKLM\\SOFTWARE\\Acme\\Deep\\Key"}).exitCode, 0);
    // A newly created key with no values queries successfully with empty output.
    EXPECT_EQ(run({"reg", "query", "HKLM\\SOFTWARE\\Acme\\Deep\\Key"}).out, "");
    // Deleting a parent key also removes the keys under it.
    EXPECT_EQ(run({"reg", "delete", "HKLM\\SOFTWARE\\Acme"}).exitCode, 0);
    EXPECT_EQ(run({"reg", "query", "HKLM\\SOFTWARE\\Acme\\Deep\\Key"}).exitCode, 1);
}

TEST_F(ZelkSysTest, RunValueSetByTheToolIsMirrored) {
    const std::string run_key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // Setting a Run value also writes an autostart desktop entry; its Exec line drops the quotes
    // around the program path.
    ASSERT_EQ(run({"reg", "set", run_key, "ZELKCertManager", "\"/opt/zelk/ZelkCertManager\" -silent"}).exitCode, 0);
    const std::string entry = root_.configHome() + "/autostart/zelk-ZELKCertManager.desktop";
    EXPECT_NE(readWholeFile(entry).value_or("").find("\nExec=/opt/zelk/ZelkCertManager -silent\n"), std::string::npos);
    // Deleting the value removes the entry file again.
    ASSERT_EQ(run({"reg", "delete", run_key, "ZELKCertManager"}).exitCode, 0);
    EXPECT_FALSE(fileExists(entry));
}

TEST_F(ZelkSysTest, ServiceStates) {
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    };
    // Traced states: 1 before any set and after absent, 2 after running, 3 after stopped.
    const std::vector<Step> steps = {
        {{"service", "query", "ZelkSvrFramework"}, 0, "1\n"},
        {{"service", "set", "ZelkSvrFramework", "running"}, 0, ""},
        {{"service", "query", "ZelkSvrFramework"}, 0, "2\n"},
        {{"service", "set", "ZelkSvrFramework", "stopped"}, 0, ""},
        {{"service", "query", "ZelkSvrFramework"}, 0, "3\n"},
        {{"service", "set", "ZelkSvrFramework", "absent"}, 0, ""},
        {{"service", "query", "ZelkSvrFramework"}, 0, "1\n"},
    };
    for (const auto& s : steps) {
        auto r = run(s.args);
        EXPECT_EQ(r.exitCode, s.exitCode) << s.args[1] << " " << r.err;
        EXPECT_EQ(r.out, s.out) << s.args[1];
    }
    // With the services folder gone altogether, query still succeeds and prints 0.
    std::filesystem::remove_all(root_.file("services"));
    EXPECT_EQ(run({"service", "query", "ZelkSvrFramework"}).out, "0\n");
}

TEST_F(ZelkSysTest, BadInputAndMissingKeysAreReportedNotCrashed) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Usage errors give 2: dword data must be a whole number in 0..4294967295 with nothing
    // trailing, keys need one of the accepted hive prefixes, a bare hive cannot be deleted, and a
    // service name such as ../escape is refused. A missing key or value gives 1.
    const std::vector<Case> cases = {
        {{"nosuchcommand"}, 2},
        {{"reg"}, 2},
        {{"reg", "frobnicate", kSysSetup}, 2},
        {{"reg", "query"}, 2},
        {{"reg", "query", "HKCR\\Software"}, 2},
        {{"reg", "query", "Software\\Zelk"}, 2},
        {{"reg", "query", "HKCU\\Software\\NoSuchKey"}, 1},
        {{"reg", "query", kSysSetup, "NoSuchValue"}, 1},
        {{"reg", "set", kSysSetup, "n", "12x", "--dword"}, 2},
        {{"reg", "set", kSysSetup, "n", "-1", "--dword"}, 2},
        {{"reg", "set", kSysSetup, "n", "4294967296", "--dword"}, 2},
        {{"reg", "set", kSysSetup, "n", "", "--dword"}, 2},
        {{"reg", "set", kSysSetup, "onlyname"}, 2},
        {{"reg", "set", "HKCU\\Software\\NoSuchKey", "v", "d"}, 1},
        {{"reg", "delete", kSysSetup, "NoSuchValue"}, 1},
        {{"reg", "delete", "HKCU\\Software\\NoSuchKey"}, 1},
        {{"reg", "delete", "HKCU"}, 2},
        {{"reg", "create"}, 2},
        {{"service"}, 2},
        {{"service", "set", "ZelkSvrFramework", "paused"}, 2},
        {{"service", "set", "../escape", "running"}, 2},
        {{"service", "query"}, 2},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << joined;
        // Every failure must also print a reason on stderr.
        EXPECT_FALSE(r.err.empty()) << joined << ": a failure says why";
    }
    // A set on a missing key does not create it.
    EXPECT_EQ(run({"reg", "query", "HKCU\\Software\\NoSuchKey"}).exitCode, 1);
}

}  // namespace
