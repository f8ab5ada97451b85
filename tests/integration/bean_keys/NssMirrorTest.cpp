// The authority import mirrored into the user's NSS database, read back with NSS's own certutil and modutil.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "AuthorityTestSupport.h"
#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "bean/AuthorityCerts.h"
#include "plat/registry.h"

namespace beankeys {
namespace {

using zelktest::runProgram;

// Registry key under the local-machine hive that setting() writes its DWORD values into, here the
// one that switches the NSS mirror off.
constexpr const char* kSettings = "SOFTWARE\\Zelk\\keyMiddleware";

class NssMirror : public ::testing::Test {
protected:
    // The "sql:" prefix selects NSS's SQLite-format database; without the prefix it is the folder
    // that TheSettingTurnsItOff checks with stat.
    std::string db() const { return "sql:" + root_.home() + "/.pki/nssdb"; }

    // certutil -L: a line per certificate, "nickname<blanks>trust".
    std::string certutilList() {
        // A nonzero exit is recorded as a failure along with certutil's stderr, but the output is
        // still returned so the caller's own checks still run.
        auto r = runProgram("/usr/bin/certutil", {"-L", "-d", db()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    // The trust column certutil shows for the certificate with that nickname; "" when it is not listed.
    std::string trustOf(const std::string& nickname) {
        std::istringstream lines(certutilList());
        std::string line;
        while (std::getline(lines, line)) {
            // rfind at position 0 is a prefix test; the trailing blank keeps "ZELK Demo Root CA 1"
            // from matching a line that starts "ZELK Demo Root CA 12".
            if (line.rfind(nickname + " ", 0) != 0) continue;
            // The trust column is the last run of non-blank characters. For "Root   C,C,  ", end
            // lands on the final ',' and start on the blank before 'C', so substr gives the
            // end-start = 4 characters "C,C,".
            auto end = line.find_last_not_of(' ');
            auto start = line.find_last_of(' ', end);
            return line.substr(start + 1, end - start);
        }
        return "";
    }

    int modulesNamed(const std::string& library) {
        auto r = runProgram("/usr/bin/modutil", {"-list", "-dbdir", db()});
        int count = 0;
        // Counts every occurrence of the library name in modutil's listing. The search resumes one
        // past each hit, and modutil's exit code is not checked.
        for (size_t at = r.out.find(library); at != std::string::npos; at = r.out.find(library, at + 1)) ++count;
        return count;
    }

    // A failed ASSERT here returns from this helper only; gtest still records the failure against
    // the test.
    void setting(const char* value, uint32_t dword) {
        plat::RegKey key;
        ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, kSettings, key), plat::kOk);
        ASSERT_EQ(key.setDword(value, dword), plat::kOk);
    }

    // gtest builds a new fixture for each test, so each test gets its own root_ and its own NSS
    // database path under home().
    zelktest::TempSysRoot root_;
};

TEST_F(NssMirror, RootsAreTrustedCasAreNotAndTheKeyModuleIsRegisteredOnce) {
    bean::importAuthorityCerts();
    const std::string listed = certutilList();
    int certificates = 0;
    // The leading newline counts only names at the start of a line. The expected 12 matches the 4
    // ROOT and 8 CA entries checked in the unopenable-database test.
    for (size_t at = listed.find("\nZELK Demo "); at != std::string::npos; at = listed.find("\nZELK Demo ", at + 1)) {
        ++certificates;
    }
    EXPECT_EQ(certificates, 12) << listed;
    // Roots carry "C,C," in certutil's trust column; the issuing and intermediate CAs carry empty
    // flags ",,".
    EXPECT_EQ(trustOf("ZELK Demo Root CA 1"), "C,C,") << listed;
    EXPECT_EQ(trustOf("ZELK Demo Root CA 4"), "C,C,") << listed;
    EXPECT_EQ(trustOf("ZELK Demo Issuing CA"), ",,") << listed;
    EXPECT_EQ(trustOf("ZELK Demo CA 8"), ",,") << listed;
    EXPECT_EQ(modulesNamed("p11-kit-proxy.so"), 1);

    // The next start changes nothing.
    bean::importAuthorityCerts();
    // The second import must leave certutil's listing byte for byte unchanged and must not
    // register the module a second time.
    EXPECT_EQ(certutilList(), listed);
    EXPECT_EQ(modulesNamed("p11-kit-proxy.so"), 1);
}

TEST_F(NssMirror, TheSettingTurnsItOff) {
    setting("NssMirror", 0);
    bean::importAuthorityCerts();
    struct stat st {};
    // stat must fail: with the setting at 0 no database folder is created, yet the ROOT store is
    // still filled.
    EXPECT_NE(::stat((root_.home() + "/.pki/nssdb").c_str(), &st), 0);
    EXPECT_EQ(machineStore("ROOT").size(), 4u);
}

TEST_F(NssMirror, ADatabaseThatCannotBeOpenedLeavesTheStoresImported) {
    ASSERT_TRUE(plat::makeDirs(root_.home() + "/.pki"));
    // A regular file where the database folder belongs, so NSS cannot open it. The import must
    // print nothing and still fill both machine stores.
    std::ofstream(root_.home() + "/.pki/nssdb") << "not a folder";
    EXPECT_EQ("", printedBy([] { bean::importAuthorityCerts(); }));
    EXPECT_EQ(machineStore("ROOT").size(), 4u);
    EXPECT_EQ(machineStore("CA").size(), 8u);
}

}  // namespace
}  // namespace beankeys
