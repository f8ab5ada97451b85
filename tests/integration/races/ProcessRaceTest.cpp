// Processes racing each other over the shared state of one system root.
#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <signal.h>

#include <algorithm>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ClientProcessFixture.h"
#include "ProcessRunner.h"
#include "TestCerts.h"
#include "TestKeys.h"
#include "pki/authority.h"
#include "plat/cert.h"
#include "plat/fileutil.h"
#include "plat/window.h"

namespace {

constexpr const char* kClient = "ZelkCertManager";
constexpr const char* kWindowClass = "QWidget";
constexpr const char* kWindowTitle = "数字证书客户端";
// Posting this to the client's main window makes the client exit with code 0, as the tests below
// expect.
constexpr uint32_t kQuitRequest = 3034;
// The same holder id that the settings writer stores its renewal times under.
constexpr const char* kHolder = "9110000071092841XA";

// Splits on newlines and drops empty lines, so a trailing newline adds no entry; the settings test
// counts the writer's printed numbers with it.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// Looked up again at each call, so it returns 0 until a client has registered its window and
// follows whichever client holds it now.
plat::WindowHandle mainWindow() {
    return plat::findWindow(kWindowClass, kWindowTitle);
}

// Posts as a program of the maker would: a full queue answers "not enough memory", and the poster tries again.
void postUntilQueued(uint32_t message) {
    // Each try looks the window up again and retries only on the full-queue answer, for up to 60
    // s. Any other answer ends the wait and must then be kOk.
    plat::ErrorCode rc = plat::kErrNotEnoughMemory;
    ASSERT_TRUE(zelktest::waitFor(
        [&] {
            rc = plat::postMessage(mainWindow(), message, 0, 0);
            return rc != plat::kErrNotEnoughMemory;
        },
        60000));
    ASSERT_EQ(rc, plat::kOk);
}

class ProcessRaceTest : public zelktest::ClientProcessFixture {
protected:
    std::string settingsPath() const { return root_.file("drive_c/ProgramData/Zelk/config/global.json"); }
};

// Twenty clients start at the same moment; the losers must exit with 0 or 1 while exactly one
// keeps running with its window registered.
TEST_F(ProcessRaceTest, TwentyStartsAtOnceLeaveExactlyOneClient) {
    std::vector<std::unique_ptr<zelktest::Background>> starts;
    for (int i = 0; i < 20; ++i)
        starts.push_back(std::make_unique<zelktest::Background>(kClient, std::vector<std::string>{"-silent"}));
    auto running = [&] {
        int n = 0;
        for (auto& s : starts) n += s->running() ? 1 : 0;
        return n;
    };
    // Allows up to 180 s for the starts to settle. On a timeout, the streamed count shows how many
    // were still running.
    ASSERT_TRUE(zelktest::waitFor([&] { return running() == 1 && mainWindow() != 0; }, 180000)) << running();
    zelktest::Background* survivor = nullptr;
    for (auto& s : starts) {
        if (s->running()) {
            survivor = s.get();
            continue;
        }
        // Every starter that is no longer running must already have exited, so it must return
        // within 1 s.
        const int code = s->wait(1000);
        EXPECT_TRUE(code == 0 || code == 1) << code;
    }
    ASSERT_NE(survivor, nullptr);
    // One registered window confirms that the survivor is the only client.
    EXPECT_EQ(plat::listWindows().size(), 1u);
    ASSERT_EQ(plat::postMessage(mainWindow(), kQuitRequest, 0, 0), plat::kOk);
    EXPECT_EQ(survivor->wait(60000), 0);
}

TEST_F(ProcessRaceTest, FloodOfWindowMessagesNeitherBlocksTheClientNorLosesTheQuitRequest) {
    zelktest::Background client(kClient, {"-silent"});
    ASSERT_TRUE(zelktest::waitFor([] { return mainWindow() != 0; }, 60000));
    // Messages the client has no use for, as fast as one poster can send them.
    int refused = 0;
    // Ten thousand posts of a message the client ignores, with i as wParam. Only kOk or the
    // full-queue answer is allowed, and the refusals are counted for the failure message.
    for (int i = 0; i < 10000; ++i) {
        const plat::ErrorCode rc = plat::postMessage(mainWindow(), plat::kWmUser + 999, i, 0);
        ASSERT_TRUE(rc == plat::kOk || rc == plat::kErrNotEnoughMemory) << rc;
        refused += rc == plat::kOk ? 0 : 1;
    }
    // The quit request comes after the flood, so the client must drain or drop the flood and still
    // act on the quit within 120 s.
    postUntilQueued(kQuitRequest);
    EXPECT_EQ(client.wait(120000), 0) << refused << " of the flood were refused";
}

TEST_F(ProcessRaceTest, SettingsWriterKilledAtAnyMomentLeavesEachSettingOldOrNew) {
    // Kill points spread over the writes; the last run is left to finish all of them.
    for (int killAfter : {1, 37, 150, 420, 777, 0}) {
        // A killAfter of 0 lets the writer finish all 1000 writes instead of killing it.
        SCOPED_TRACE(killAfter);
        zelktest::Background writer(SETTINGS_WRITER, {settingsPath(), "1000"});
        int done = 0;
        if (killAfter > 0) {
            // Each printed number means that write has returned, so this waits until at least
            // killAfter writes are complete.
            ASSERT_TRUE(zelktest::waitFor([&] { return static_cast<int>(lines(writer.output()).size()) >= killAfter; },
                                          120000));
            writer.kill();
            // Read after the kill, so done may be larger than killAfter because the writer kept
            // going while the wait polled.
            done = static_cast<int>(lines(writer.output()).size());
        } else {
            ASSERT_EQ(writer.wait(300000), 0);
            done = 1000;
        }
        Json::Value doc;
        // A missing file reads as "", which fails to parse, so a lost settings file fails the run.
        ASSERT_TRUE(Json::Reader().parse(plat::readWholeFile(settingsPath()).value_or(""), doc));
        const Json::Value& section = doc["ZelkCertManager"];
        ASSERT_TRUE(section.isObject());
        EXPECT_EQ(section.size(), 9u);  // the core members, none lost or half written
        // The renewal time the writer sets is its loop counter, so the stored value tells how many
        // writes reached the file.
        const uint64_t stored = doc["KeyRenew"][kHolder]["lastupdate"].asUInt64();
        // Reported writes are on disk; the one in flight at the kill is there or not.
        EXPECT_GE(stored, static_cast<uint64_t>(done));
        // For example, with done at 150 the stored value must be 150 or 151; a full run must store
        // exactly 1000.
        EXPECT_LE(stored, static_cast<uint64_t>(killAfter > 0 ? done + 1 : done));
    }
}

// The cleanup tool, zelk-sys and the client's start and exit sweeps all rewrite MY at the same time: the
// certificates none of them removes (their key is in a Microsoft provider) are all still there, and those the
// cleanup tool removes (the vendor's provider, issued under its built-in CA) are gone after its last run.
TEST_F(ProcessRaceTest, CleanupToolZelkSysAndClientChangingMyLoseNoEntry) {
    plat::CertContextPtr defaultCa;
    std::string caDer;
    {
        // Decodes the built-in CA certificate from base64 so its key identifier can be named as
        // the authority of the test certificates.
        const std::string_view b64 = zelkpki::sweepDefaultCaBase64();
        std::string der(b64.size(), '\0');
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                                      reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
        ASSERT_GT(n, 0);
        // EVP_DecodeBlock counts padding as output bytes, three per four characters, so the
        // trailing '=' signs are subtracted. For example, "QQ==" decodes to 3, minus 2 gives 1
        // byte.
        der.resize(static_cast<size_t>(n) - std::count(b64.end() - 2, b64.end(), '='));
        caDer = der;
    }
    ASSERT_EQ(plat::CertContext::create(caDer, defaultCa), plat::kOk);
    const std::string ski = defaultCa->findExtension("2.5.29.14").value_or("");
    // The extension value must be 22 bytes; substr(2) drops its two-byte header and leaves the
    // 20-byte key identifier.
    ASSERT_EQ(ski.size(), 22u);
    const std::string caKeyId = ski.substr(2);

    zelktest::Pkey key = zelktest::rsaKey();
    constexpr int kEach = 30;
    std::vector<std::string> keepFiles, removeFiles;
    std::set<std::string> keep;
    // Sixty certificates share one key and name the CA's key id as their authority. Even indices
    // go into a non-vendor provider and must survive; odd ones go into the vendor provider. keep
    // holds the SHA-1 of each survivor.
    for (int i = 0; i < 2 * kEach; ++i) {
        zelktest::IdCertSpec spec;
        spec.commonName = "race" + std::to_string(i);
        spec.serial = i + 1;
        spec.authorityKeyId = caKeyId;
        const std::string der = zelktest::makeIdCert(spec, key.get(), key.get());
        const std::string file = root_.file("race" + std::to_string(i) + ".der");
        ASSERT_TRUE(plat::writeFileAtomic(file, der));
        plat::CertContextPtr c;
        ASSERT_EQ(plat::CertContext::create(der, c), plat::kOk);
        if (i % 2 == 0) {
            keepFiles.push_back(file);
            keep.insert(c->sha1());
        } else {
            removeFiles.push_back(file);
        }
    }

    // Builds one shell script that adds each file in turn. "|| exit 1" stops at the first failed
    // add, so wait() on the script reports it.
    auto adder = [](const std::vector<std::string>& files, const std::string& provider) {
        std::string script;
        for (const auto& f : files) {
            script += "\"" + zelktest::binPath("zelk-sys") + "\" store add MY \"" + f + "\" --provider \"" + provider +
                      "\" --container c || exit 1\n";
        }
        return std::make_unique<zelktest::Background>("/bin/sh", std::vector<std::string>{"-c", script});
    };
    zelktest::Background client(kClient, {"-silent"});
    // The certificates to keep get a provider other than the vendor's; the doomed ones get the
    // vendor's provider.
    auto keeper = adder(keepFiles, "Microsoft Enhanced Cryptographic Provider v1.0");
    auto doomed = adder(removeFiles, plat::kVendorProviderName);
    int sweeps = 0;
    // Runs the cleanup tool back to back for as long as either writer is adding. Each run must
    // succeed, and the count goes into the failure message.
    while (keeper->running() || doomed->running()) {
        EXPECT_EQ(zelktest::runProgram("certsweep", {}).exitCode, 0);
        ++sweeps;
    }
    EXPECT_EQ(keeper->wait(), 0);
    EXPECT_EQ(doomed->wait(), 0);
    // The client is asked to quit only after both writers are done, so its exit sweep also races
    // nothing but its own state.
    ASSERT_TRUE(zelktest::waitFor([] { return mainWindow() != 0; }, 60000));
    ASSERT_EQ(plat::postMessage(mainWindow(), kQuitRequest, 0, 0), plat::kOk);
    EXPECT_EQ(client.wait(60000), 0);
    // A last cleanup run, after every writer has stopped, must leave no vendor-provider
    // certificate behind.
    EXPECT_EQ(zelktest::runProgram("certsweep", {}).exitCode, 0);

    plat::CertStore my;
    ASSERT_EQ(plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, my), plat::kOk);
    std::set<std::string> present;
    for (const auto& stored : my.enumerate()) present.insert(stored.cert->sha1());
    // Comparing whole sets checks both sides: no kept certificate was lost and no doomed one
    // remains.
    EXPECT_EQ(present, keep) << sweeps << " cleanup runs raced the writers";
}

}  // namespace
