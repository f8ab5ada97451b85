// What a start and an orderly end of the client do to the certificate stores.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ClientProcessFixture.h"
#include "ProcessRunner.h"
#include "plat/window.h"

namespace {

// Posted to the main window, this number asks the client for an orderly end, so its end-of-run
// work takes place.
constexpr uint32_t kQuitRequest = 3034;
constexpr const char* kVendorProvider = "ZELK USB Key RSA Full Cryptographic Provider v1.0";

// Counts each output line of the listing as one certificate; a failed listing is recorded and
// still returns whatever lines were read.
std::vector<std::string> storeLines(const std::string& store) {
    const zelktest::RunResult r = zelktest::runProgram("zelk-sys", {"store", "list", store});
    EXPECT_EQ(0, r.exitCode) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Extra arguments follow the certificate file, e.g. "--provider" and "--container" to register it
// against a key container.
void addToMy(const std::string& pem, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"store", "add", "MY", pem};
    args.insert(args.end(), extra.begin(), extra.end());
    const zelktest::RunResult r = zelktest::runProgram("zelk-sys", args);
    ASSERT_EQ(0, r.exitCode) << r.err;
}

class ClientStoresTest : public zelktest::ClientProcessFixture {
protected:
    // Waits for the main window so the start has run before the quit request is posted; exit code
    // 0 marks the orderly end.
    static void runAndQuit() {
        zelktest::Background client("ZelkCertManager", {"-silent"});
        ASSERT_TRUE(zelktest::waitFor([] { return plat::findWindow("QWidget", "数字证书客户端") != 0; }, 20000));
        ASSERT_EQ(plat::kOk, plat::postMessage(plat::findWindow("QWidget", "数字证书客户端"), kQuitRequest, 0, 0));
        EXPECT_EQ(0, client.wait(20000));
    }
};

TEST_F(ClientStoresTest, StartImportsTheAuthorityAndSweepsStaleKeyRegistrations) {
    const std::string pki = std::string(ZELK_SOURCE_DIR) + "/tools/pki/out/";
    // A registration left by a copy that crashed, and two that are not the client's.
    addToMy(pki + "issuing-ca.pem", {"--provider", kVendorProvider, "--container", "LAB_USERCERT_SIG"});
    addToMy(pki + "policy-signer.pem",
            {"--provider", "Microsoft Enhanced Cryptographic Provider v1.0", "--container", "other"});
    addToMy(pki + "sweep-default-ca.pem", {});

    // One start and orderly end run between filling MY and counting the stores.
    runAndQuit();

    EXPECT_EQ(4u, storeLines("ROOT").size());
    EXPECT_EQ(8u, storeLines("CA").size());
    const std::vector<std::string> my = storeLines("MY");
    // Of the three added, only the vendor-provider registration is swept, leaving two.
    ASSERT_EQ(2u, my.size());
    for (const std::string& line : my) EXPECT_EQ(std::string::npos, line.find(kVendorProvider)) << line;

    // Every start imports again; what is there stays as it is.
    runAndQuit();
    // Same counts after a second start: importing again adds no duplicates.
    EXPECT_EQ(4u, storeLines("ROOT").size());
    EXPECT_EQ(8u, storeLines("CA").size());
}

}  // namespace
