// zelk-sys store: the command other tests and the demo use to set up and read the stores, and the sharing of
// the stores between processes.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "TestCerts.h"
#include "plat/cert.h"

namespace {

// Runs the zelk-sys store command as a child process and checks its output, exit codes and effect
// on the stores under a temporary system root. The fixture writes certificates, all on one RSA
// key, into that root as DER or PEM files. It records each file's DER under its file name, so
// hexThumbprint gives the expected thumbprint whatever format was written. The three tests cover
// the tab-separated listing and replace-on-add, refusals with their exit codes, and sixteen
// concurrent adders whose results are read back through plat::CertStore.
class StoreCommandTest : public ::testing::Test {
protected:
    // A certificate file in the temporary root; returns its path.
    std::string certFile(const std::string& name, const std::string& cn, long serial, bool pem = false) {
        // No issuer is set, so each certificate is self-signed by key_; different names and
        // serials give different thumbprints.
        zelktest::CertSpec spec;
        spec.cn = cn;
        spec.serial = serial;
        spec.key = key_.get();
        std::string der = zelktest::makeCert(spec);
        // The DER is recorded before any PEM conversion, so the thumbprint always matches the
        // encoding the store keeps.
        ders_[name] = der;
        std::string bytes = der;
        // For PEM, the DER is parsed back and written through a memory BIO.
        if (pem) {
            const auto* p = reinterpret_cast<const unsigned char*>(der.data());
            X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
            BIO* bio = BIO_new(BIO_s_mem());
            PEM_write_bio_X509(bio, x);
            char* data = nullptr;
            long length = BIO_get_mem_data(bio, &data);
            // data points into the BIO's own buffer, so it is copied out before BIO_free.
            bytes.assign(data, static_cast<size_t>(length));
            BIO_free(bio);
            X509_free(x);
        }
        const std::string path = root_.file(name);
        // The temporary stream flushes and closes at the end of the statement, so the file is
        // complete when the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Produces lowercase hex, high nibble first, in the form zelk-sys list prints. For example,
    // byte 0xA3 gives "a3", and 20 SHA-1 bytes give 40 characters.
    std::string hexThumbprint(const std::string& name) {
        plat::CertContextPtr c;
        // A name never passed to certFile looks up an empty DER; the failed create then shows as a
        // test failure.
        EXPECT_EQ(plat::CertContext::create(ders_[name], c), plat::kOk);
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char b : c->sha1()) {
            hex.push_back(digits[b >> 4]);
            hex.push_back(digits[b & 0xF]);
        }
        return hex;
    }

    zelktest::TempSysRoot root_;
    // One RSA key of the default size is shared by every certificate in a test.
    zelktest::Pkey key_ = zelktest::rsaKey();
    std::map<std::string, std::string> ders_;
};

TEST_F(StoreCommandTest, AddsDerAndPemAndListsInStoreOrder) {
    const std::string a = certFile("a.der", "Zhang San", 1);
    const std::string b = certFile("b.pem", "Li Si", 2, true);
    // This add sets the provider, container and a non-ASCII friendly name, which must come back
    // unchanged as UTF-8.
    auto r = zelktest::runProgram("zelk-sys", {"store", "add", "MY", a, "--provider", plat::kVendorProviderName,
                                               "--container", "LAB_USERCERT_SIG", "--friendly", "张三(签名证书-1024)"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // This add has no provider or container, and its friendly name holds a tab.
    r = zelktest::runProgram("zelk-sys", {"store", "add", "MY", b, "--friendly", "with\ttab"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    r = zelktest::runProgram("zelk-sys", {"store", "list", "MY"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each line has five columns: thumbprint, subject CN, friendly name, provider and container,
    // with "-" for an absent value. The tab in the friendly name comes back as a space so the
    // columns stay aligned. Lines follow the order of the adds.
    EXPECT_EQ(r.out, hexThumbprint("a.der") + "\tZhang San\t张三(签名证书-1024)\t" + plat::kVendorProviderName +
                         "\tLAB_USERCERT_SIG\n" + hexThumbprint("b.pem") + "\tLi Si\twith tab\t-\t-\n");

    // The machine stores are others; adding again replaces, so repeating a set-up step is harmless.
    r = zelktest::runProgram("zelk-sys", {"store", "list", "ROOT"});
    // An empty store lists as exit 0 with no output, not as an error.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(zelktest::runProgram("zelk-sys", {"store", "add", "CA", a}).exitCode, 0);
    // Store names are case-insensitive, and the second add of the same certificate replaces the
    // first, leaving one line.
    ASSERT_EQ(zelktest::runProgram("zelk-sys", {"store", "add", "ca", a}).exitCode, 0);
    EXPECT_EQ(zelktest::runProgram("zelk-sys", {"store", "list", "CA"}).out,
              hexThumbprint("a.der") + "\tZhang San\t-\t-\t-\n");
}

TEST_F(StoreCommandTest, BadInputIsRefusedWithItsExitCode) {
    const std::string good = certFile("good.der", "Good", 1);
    const std::string garbage = root_.file("garbage.der");
    std::ofstream(garbage) << "not a certificate";
    // Exit 2 covers usage and content errors: no subcommand, an unknown subcommand, a missing or
    // unknown store name, a missing file argument, an unparsable file, a provider without a
    // container or a container without a provider, an option without a value, and an unknown
    // option. Exit 1 is only for a file that cannot be read.
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"store"}, 2},
        {{"store", "frob"}, 2},
        {{"store", "list"}, 2},
        {{"store", "list", "TRUST"}, 2},
        {{"store", "add", "MY"}, 2},
        {{"store", "add", "MY", garbage}, 2},
        {{"store", "add", "MY", good, "--provider", "P"}, 2},
        {{"store", "add", "MY", good, "--container", "C"}, 2},
        {{"store", "add", "MY", good, "--friendly"}, 2},
        {{"store", "add", "MY", good, "--colour", "red"}, 2},
        {{"store", "add", "MY", root_.file("missing.der")}, 1},
    };
    for (const auto& c : cases) {
        auto r = zelktest::runProgram("zelk-sys", c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << joined;
        // Every refusal must explain itself on stderr.
        EXPECT_FALSE(r.err.empty()) << joined;
    }
    // No refused add, including those naming good.der, left anything in MY.
    EXPECT_EQ(zelktest::runProgram("zelk-sys", {"store", "list", "MY"}).out, "");
}

TEST_F(StoreCommandTest, ProcessesAddingAtOnceLoseNothing) {
    constexpr int kProcesses = 16;
    std::vector<std::string> files;
    for (int i = 0; i < kProcesses; ++i)
        files.push_back(certFile("c" + std::to_string(i) + ".der", "C" + std::to_string(i), i + 1));
    std::vector<std::unique_ptr<zelktest::Background>> running;
    for (const auto& f : files) {
        // Each Background starts its process at once; all are launched before any wait so the adds
        // overlap.
        running.push_back(
            std::make_unique<zelktest::Background>("zelk-sys", std::vector<std::string>{"store", "add", "MY", f}));
    }
    for (auto& p : running) EXPECT_EQ(p->wait(), 0);

    plat::CertStore s;
    // The store is read through the library rather than the command, from the same user MY store
    // the processes wrote.
    ASSERT_EQ(plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", true, s), plat::kOk);
    auto list = s.enumerate();
    // The exact count catches both a lost write (fewer entries) and a duplicate (more entries).
    ASSERT_EQ(list.size(), static_cast<size_t>(kProcesses));
    for (int i = 0; i < kProcesses; ++i) {
        const std::string& der = ders_["c" + std::to_string(i) + ".der"];
        EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const plat::StoredCert& e) {
            return e.cert->der() == der;
        })) << i;
    }
}

}  // namespace
