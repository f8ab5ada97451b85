/*
 * Integration tests for plat's shellExecute. Each test points ZELK_OPENER at a recorder program
 * (ARG_RECORDER). ZELK_TEST_RECORD tells the recorder where to write its working folder and
 * arguments as cwd=, arg= and end lines. The fixture's ScopedEnv members set both variables before
 * each test and restore them afterwards. records() polls that file until enough finished records
 * appear. The tests check four things: that addresses reach the opener intact, that Windows paths
 * map into the temporary root, that programs start detached in their folder, and which codes
 * failures give.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "plat/shell.h"
#include "plat/sysroot.h"

using namespace plat;

namespace {

// One program start read back from the record file: its working folder and its arguments in order.
struct Record {
    std::string cwd;
    std::vector<std::string> args;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Remembers whether the variable existed, so the destructor can tell restoring from unsetting;
    // an existing empty value is restored as empty rather than removed.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Keeps the caller's pointer, not a copy, so the name must outlive the object; every use in
    // this file passes a string literal.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        sysRoot();
        // The same path the recorder is told through ZELK_TEST_RECORD below.
        record_ = root_.file("record.txt");
    }

    // The records written so far, once `count` programs have finished writing theirs.
    std::vector<Record> records(size_t count) {
        std::vector<Record> out;
        // Each try re-parses the whole file, hence the clear; a record counts only once its end
        // line is read, so a record still being written is not taken.
        zelktest::waitFor([&] {
            out.clear();
            std::istringstream in(readWholeFile(record_).value_or(""));
            std::string line;
            Record cur;
            while (std::getline(in, line)) {
                if (line.rfind("cwd=", 0) == 0) {
                    // A cwd= line starts a new record and drops the arguments of any earlier
                    // record that never reached end.
                    cur = Record{line.substr(4), {}};
                } else if (line.rfind("arg=", 0) == 0) {
                    cur.args.push_back(line.substr(4));
                } else if (line == "end") {
                    out.push_back(cur);
                }
            }
            // At least, not exactly, so the wait ends as soon as enough records exist; callers
            // then assert the exact count. records(0) returns at once with whatever is there.
            return out.size() >= count;
        });
        return out;
    }

    std::string installRecorder(const std::string& rel) {
        const std::string path = root_.file(rel);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // copy_file with default options throws if the target exists, so each path can be
        // installed only once per test.
        std::filesystem::copy_file(ARG_RECORDER, path);
        return path;
    }

    zelktest::TempSysRoot root_;
    std::string record_;
    // Initialised after root_ because it is declared after it, so root_.file() is usable here.
    ScopedEnv recordEnv_{"ZELK_TEST_RECORD", root_.file("record.txt")};
    ScopedEnv opener_{"ZELK_OPENER", ARG_RECORDER};
};

TEST_F(ShellTest, AddressGoesToTheOpenerAsItsOnlyArgument) {
    // Query characters, a space, ';', $() and backticks must all reach the opener unchanged as one
    // argument, so no shell may split or expand the address.
    const std::string address = "https://example.com/apply?a=1&b=two words;$(id)`id`";
    // As with the Windows call, a result above 32 means success.
    EXPECT_GT(shellExecute("open", address, "", ""), 32);
    auto got = records(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, std::vector<std::string>{address});
}

TEST_F(ShellTest, DocumentOpensByItsMappedPath) {
    ASSERT_TRUE(writeFileAtomic(root_.file("drive_c/ProgramData/Zelk/zelk_certmgr.log"), "log\n"));
    // An empty verb acts as open, and the C: path is looked up under drive_c in the temporary
    // root.
    EXPECT_GT(shellExecute("", "C:\\ProgramData\\Zelk\\zelk_certmgr.log", "", ""), 32);
    auto got = records(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, std::vector<std::string>{root_.file("drive_c/ProgramData/Zelk/zelk_certmgr.log")});
}

TEST_F(ShellTest, MissingInternetExplorerOpensTheAddressWithTheDefaultHandler) {
    // This x86 folder is not in the root, so the quoted address in the parameters is unquoted and
    // handed to the default opener.
    EXPECT_GT(shellExecute("open", "C:\\Program Files (x86)\\Internet Explorer\\iexplore.exe",
                           "\"https://ca.example/renew?id=7\"", ""),
              32);
    auto got = records(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, std::vector<std::string>{"https://ca.example/renew?id=7"});
}

TEST_F(ShellTest, InternetExplorerThatExistsIsStartedWithTheAddress) {
    installRecorder("drive_c/Program Files/Internet Explorer/iexplore.exe");
    // The opener cannot run, so a record can only come from the installed iexplore.exe recorder.
    ScopedEnv noOpener("ZELK_OPENER", "/nonexistent/opener");
    EXPECT_GT(shellExecute("open", "C:\\Program Files\\Internet Explorer\\iexplore.exe", "http://a/b", ""), 32);
    auto got = records(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, std::vector<std::string>{"http://a/b"});
}

TEST_F(ShellTest, ProgramStartsDetachedInItsFolderWithSplitArguments) {
    installRecorder("drive_c/Zelk/KeyRenew.exe");
    // Quotes group "two words", \" gives a literal quote, and $HOME and ';' pass through
    // untouched; the directory maps to the recorder's cwd.
    EXPECT_GT(shellExecute("open", "C:\\Zelk\\KeyRenew.exe", "-slient \"two words\" say\\\"hi $HOME;x", "C:\\Zelk"),
              32);
    auto got = records(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cwd, root_.file("drive_c/Zelk"));
    EXPECT_EQ(got[0].args, (std::vector<std::string>{"-slient", "two words", "say\"hi", "$HOME;x"}));
    // The program was handed to init: nothing is left for this process to reap.
    errno = 0;
    // With WNOHANG, -1 and ECHILD come only when this process has no child at all, whether running
    // or not yet reaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ShellTest, FailuresAnswerWindowsCodes) {
    installRecorder("drive_c/Zelk/tool.exe");
    ASSERT_TRUE(writeFileAtomic(root_.file("drive_c/Zelk/notes.txt"), "x"));
    struct Case {
        const char* verb;
        const char* file;
        const char* directory;
        int result;
    };
    // Traced: a missing file in an existing folder gives 2, a missing folder (for the file or the
    // directory) gives 3, verbs other than open give 31, and iexplore without an address gives 2.
    const Case cases[] = {
        {"open", "C:\\Zelk\\missing.exe", "", 2},
        {"open", "C:\\NoSuchFolder\\missing.exe", "", 3},
        {"open", "", "", 2},
        {"open", "C:\\Zelk\\tool.exe", "C:\\NoSuchFolder", 3},
        {"print", "C:\\Zelk\\notes.txt", "", 31},
        {"runas", "C:\\Zelk\\tool.exe", "", 31},
        {"open", "C:\\Program Files\\Internet Explorer\\iexplore.exe", "", 2},  // no address to open
    };
    for (const auto& c : cases) EXPECT_EQ(shellExecute(c.verb, c.file, "", c.directory), c.result) << c.file;

    ScopedEnv badOpener("ZELK_OPENER", root_.file("no-such-opener"));
    // A document whose opener is missing gives 31.
    EXPECT_EQ(shellExecute("open", "C:\\Zelk\\notes.txt", "", ""), 31);
    {
        ScopedEnv noOpener("ZELK_OPENER", "");
        ScopedEnv noPath("PATH", root_.file("empty-path"));
        // No opener is set, and PATH points at an empty location, so no fallback handler can be
        // found either.
        EXPECT_EQ(shellExecute("open", "https://example.com", "", ""), 31) << "no xdg-open to be found";
    }
    // None of the failing calls may have started the recorder.
    EXPECT_TRUE(records(0).empty());
}

}  // namespace
