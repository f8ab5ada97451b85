/*
 * Runs the certsweep program as a separate process against the personal store that
 * PersonalStoreFixture seeds, then checks which named certificates remain. Policies come either
 * from `zelk-sys policy write` or are built by hand: encrypted with PolicyCipher, signed with
 * SHA-1 under the built-in policy signer key, and saved as CAFile.dat and sig_CAFile.dat under
 * policyDir_. Every sweep run must exit 0 and print nothing on either stream. The tests cover
 * check 0 and check 1 policies, the no-policy default-CA case, tampered or damaged files, the
 * machine policy key, and argument errors of the writer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PersonalStoreFixture.h"
#include "PolicyCipher.h"
#include "PolicyDocument.h"
#include "ProcessRunner.h"
#include "TestCerts.h"
#include "pki/authority.h"
#include "plat/cert.h"

namespace {

// Key handed to PolicyCipher and encryptBlocks for the hand-built policies in the failing-checks
// test.
const std::string kKey = "w8k2p5r7c4x9e3n6b1q7h5t2";
// A second provider name. Certificates linked to it are expected to stay in every test here.
constexpr const char* kMicrosoftProvider = "Microsoft Enhanced RSA and AES Cryptographic Provider";

class CertSweepProcess : public zelktest::PersonalStoreFixture {
protected:
    void SetUp() override {
        PersonalStoreFixture::SetUp();
        // The folder certsweep reads CAFile.dat and sig_CAFile.dat from; writeSignedPolicy and the
        // bad-argument test use the same path.
        policyDir_ = root_.path() + "/drive_c/ProgramData/NKPCA_VIVAZOV";
    }

    // The 20-byte key identifier of the built-in default CA, read from its subject key identifier.
    static std::string defaultCaKeyId() {
        // The extension value is a DER OCTET STRING, so two bytes of tag and length precede the
        // 20-byte identifier; hence the size of 22 and substr(2). On failure it returns "" after
        // recording the error.
        std::string der;
        const std::string_view b64 = zelkpki::sweepDefaultCaBase64();
        der = zelktest::base64Decode(std::string(b64));
        plat::CertContextPtr ca;
        EXPECT_EQ(plat::CertContext::create(der, ca), plat::kOk);
        const auto ski = ca->findExtension("2.5.29.14");
        EXPECT_TRUE(ski && ski->size() == 22);
        return ski ? ski->substr(2) : std::string();
    }

    // A certificate file for `zelk-sys policy write`.
    std::string certFile(const std::string& name, const zelktest::IdCertSpec& spec) {
        const std::string path = root_.path() + "/" + name + ".der";
        // The certificate is made with key_ as both subject and issuer key and written as raw DER
        // for the --ca and --user options.
        const std::string der = zelktest::makeIdCert(spec, key_.get(), key_.get());
        std::ofstream(path, std::ios::binary).write(der.data(), std::streamsize(der.size()));
        return path;
    }

    void writeSignedPolicy(const std::string& ciphertext) {
        std::filesystem::create_directories(policyDir_);
        const auto signer = zelktest::readPrivateKeyPem(std::string(zelkpki::policySignerKeyPem()));
        // The signature covers the ciphertext, not the plaintext, so any change to the stored
        // bytes after signing must fail verification.
        const std::string sig = zelktest::signSha1(signer.get(), ciphertext);
        std::ofstream(policyDir_ + "/CAFile.dat", std::ios::binary)
            .write(ciphertext.data(), std::streamsize(ciphertext.size()));
        std::ofstream(policyDir_ + "/sig_CAFile.dat", std::ios::binary).write(sig.data(), std::streamsize(sig.size()));
    }

    static void runSweep(const std::vector<std::string>& args = {}) {
        // Quiet success is required even for damaged input: exit code 0, empty stdout and empty
        // stderr.
        const auto r = zelktest::runProgram("certsweep", args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }

    std::string policyDir_;
};

// With check 0, every vendor-linked certificate goes, including the one without an authority key
// identifier. Only other-provider and provider-less certificates stay.
TEST_F(CertSweepProcess, CheckZeroRemovesEveryForeignProviderCertificateWhateverItsIssuer) {
    add("vendor a", zelktest::keyId("a"), plat::kVendorProviderName);
    add("vendor default ca", defaultCaKeyId(), plat::kVendorProviderName);
    add("vendor no aki", std::nullopt, plat::kVendorProviderName);
    add("microsoft a", zelktest::keyId("a"), kMicrosoftProvider);
    add("no key provider", zelktest::keyId("a"), std::nullopt);
    zelktest::IdCertSpec ca;
    ca.ca = true;
    ca.subjectKeyId = zelktest::keyId("a");
    // The --ca certificate is written into the policy, but under check 0 it changes nothing.
    const auto r = zelktest::runProgram("zelk-sys", {"policy", "write", "--check", "0", "--ca", certFile("ca", ca)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    runSweep();
    EXPECT_EQ(remaining(), (std::set<std::string>{"microsoft a", "no key provider"}));
}

// With check 1, only vendor-linked certificates whose authority key identifier matches the CA's
// subject key identifier or the user certificate's authority key identifier go. Once a policy is
// present, even the default CA's certificate stays.
TEST_F(CertSweepProcess, CaAndUserEntriesRemoveTheirIssuersCertificatesOnly) {
    zelktest::IdCertSpec ca;
    ca.ca = true;
    ca.subjectKeyId = zelktest::keyId("ca");
    zelktest::IdCertSpec user;
    user.authorityKeyId = zelktest::keyId("user issuer");
    const auto r = zelktest::runProgram(
        "zelk-sys", {"policy", "write", "--check", "1", "--ca", certFile("ca", ca), "--user", certFile("user", user)});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    add("by ca", zelktest::keyId("ca"), plat::kVendorProviderName);
    add("by user issuer", zelktest::keyId("user issuer"), plat::kVendorProviderName);
    add("by default ca", defaultCaKeyId(), plat::kVendorProviderName);
    add("by other", zelktest::keyId("other"), plat::kVendorProviderName);
    add("no aki", std::nullopt, plat::kVendorProviderName);
    // 16-byte identifier: a 20-byte extension value, never matched.
    add("short aki", zelktest::keyId("ca").substr(4), plat::kVendorProviderName);
    add("by ca in microsoft", zelktest::keyId("ca"), kMicrosoftProvider);
    add("by ca without key provider", zelktest::keyId("ca"), std::nullopt);
    const std::set<std::string> kept = {"by default ca", "by other",           "no aki",
                                        "short aki",     "by ca in microsoft", "by ca without key provider"};
    runSweep();
    EXPECT_EQ(remaining(), kept);
    // A second sweep over the kept set must remove nothing more.
    runSweep();
    EXPECT_EQ(remaining(), kept);
}

// With no policy file, only the vendor-linked certificates issued by the default CA go, and
// unknown command-line arguments are ignored.
TEST_F(CertSweepProcess, WithoutPolicyOnlyTheDefaultCasCertificatesGo) {
    add("by default ca", defaultCaKeyId(), plat::kVendorProviderName);
    add("by other", zelktest::keyId("other"), plat::kVendorProviderName);
    add("by default ca in microsoft", defaultCaKeyId(), kMicrosoftProvider);
    runSweep({"--ignored", "arguments"});
    EXPECT_EQ(remaining(), (std::set<std::string>{"by other", "by default ca in microsoft"}));
}

// Each of these policies would switch the filter off if it were read; each must count as missing.
TEST_F(CertSweepProcess, PolicyThatFailsItsChecksCountsAsMissing) {
    const certsweep::PolicyCipher cipher(kKey);
    // Valid XML even with one block garbled: the flipped bit lands inside the comment.
    const std::string commented = "<script check=\"0\"/><!--" + std::string(40, 'x') + "-->";
    // Plaintext bytes 23 through 62 are the 40 'x' characters, so the damage from flipping byte 35
    // lands only inside the comment.
    std::string flipped = *cipher.encrypt(commented);
    const std::string flippedSig = [&] {
        const auto signer = zelktest::readPrivateKeyPem(std::string(zelkpki::policySignerKeyPem()));
        return zelktest::signSha1(signer.get(), flipped);
    }();
    flipped[35] ^= 0x01;
    const auto garbled = cipher.decrypt(flipped);
    ASSERT_TRUE(garbled);
    // Read as it is, the garbled text would switch the filter off, so only the signature check can
    // keep it from taking effect.
    ASSERT_EQ(certsweep::PolicyDocument::parse(*garbled).status(), certsweep::PolicyDocument::Status::NoFilter);

    // Each hand-built plaintext starts with this 19-byte open policy. The cases are 20 bytes of
    // ciphertext; a 24-byte plaintext whose last byte is 0; and a 32-byte plaintext whose last
    // byte is 9.
    const std::string open = "<script check=\"0\"/>";  // 19 bytes
    struct Case {
        const char* name;
        std::string ciphertext;
    };
    const std::vector<Case> cases = {
        {"length not a multiple of 8", *cipher.encrypt(open) + "\x01"},
        {"last byte 0", zelktest::encryptBlocks(kKey, open + std::string(4, ' ') + '\0')},
        {"last byte 9", zelktest::encryptBlocks(kKey, open + std::string(12, ' ') + '\x09')},
    };
    // Each round clears the store and the recorded names, re-adds two certificates and writes a
    // validly signed policy. Only the default CA's certificate may go, which shows the policy was
    // treated as missing.
    for (const Case& c : cases) {
        names_.clear();
        for (const auto& e : store_.enumerate()) store_.remove(*e.cert);
        add("by default ca", defaultCaKeyId(), plat::kVendorProviderName);
        add("by other", zelktest::keyId("other"), plat::kVendorProviderName);
        writeSignedPolicy(c.ciphertext);
        runSweep();
        EXPECT_EQ(remaining(), std::set<std::string>{"by other"}) << c.name;
    }

    names_.clear();
    for (const auto& e : store_.enumerate()) store_.remove(*e.cert);
    add("by default ca", defaultCaKeyId(), plat::kVendorProviderName);
    add("by other", zelktest::keyId("other"), plat::kVendorProviderName);
    writeSignedPolicy(flipped);
    // The signature made before the flip replaces the one writeSignedPolicy computed over the
    // flipped bytes.
    std::ofstream(policyDir_ + "/sig_CAFile.dat", std::ios::binary | std::ios::trunc)
        .write(flippedSig.data(), std::streamsize(flippedSig.size()));
    runSweep();
    EXPECT_EQ(remaining(), std::set<std::string>{"by other"}) << "one bit flipped after signing";
}

TEST_F(CertSweepProcess, DamagedInputsEndQuietly) {
    add("by default ca", defaultCaKeyId(), plat::kVendorProviderName);
    std::filesystem::create_directories(policyDir_);
    std::string noise(3000, '\0');
    // Deterministic noise: byte i is i*37+11 truncated to a char. The 3000 bytes become the policy
    // and the first 700 become its signature.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 37 + 11);
    std::ofstream(policyDir_ + "/CAFile.dat", std::ios::binary).write(noise.data(), std::streamsize(noise.size()));
    std::ofstream(policyDir_ + "/sig_CAFile.dat", std::ios::binary).write(noise.data(), 700);
    runSweep();
    // The unusable policy counts as missing, so the default CA's certificate goes and the store
    // ends empty.
    EXPECT_TRUE(remaining().empty());

    // Every file of the stores overwritten with noise.
    for (const auto& f : std::filesystem::recursive_directory_iterator(root_.path() + "/stores")) {
        // The later two runs check only that a sweep over noise-filled stores, and then over no
        // stores at all, still exits 0 silently.
        if (f.is_regular_file()) std::ofstream(f.path(), std::ios::binary | std::ios::trunc).write(noise.data(), 500);
    }
    runSweep();
    std::filesystem::remove_all(root_.path() + "/stores");
    runSweep();
}

// The policy key is a machine setting: zelk-sys encrypts with it and certsweep decrypts with it.
TEST_F(CertSweepProcess, PolicyKeySettingIsUsedByWriterAndTool) {
    // zelk-sys writes the policy encrypted under this PolicyKey value; the check 0 policy then
    // removes "by other".
    const std::string key = "HKLM\\SOFTWARE\\Zelk\\certsweep";
    ASSERT_EQ(zelktest::runProgram("zelk-sys", {"reg", "create", key}).exitCode, 0);
    ASSERT_EQ(zelktest::runProgram("zelk-sys", {"reg", "set", key, "PolicyKey", "0123456789abcdefABCDEF!?"}).exitCode,
              0);
    ASSERT_EQ(zelktest::runProgram("zelk-sys", {"policy", "write", "--check", "0"}).exitCode, 0);
    add("by other", zelktest::keyId("other"), plat::kVendorProviderName);
    runSweep();
    EXPECT_TRUE(remaining().empty());

    // A policy made with another key than the machine's counts as missing.
    ASSERT_EQ(zelktest::runProgram("zelk-sys", {"reg", "set", key, "PolicyKey", "another key of 24 chars."}).exitCode,
              0);
    // The existing policy no longer decrypts under the new key, so it counts as missing and this
    // non-default-CA certificate stays.
    add("by other again", zelktest::keyId("other"), plat::kVendorProviderName);
    runSweep();
    EXPECT_EQ(remaining(), std::set<std::string>{"by other again"});
}

TEST_F(CertSweepProcess, PolicyWriteRejectsBadArguments) {
    const std::vector<std::vector<std::string>> bad = {
        {"policy"},
        {"policy", "read"},
        {"policy", "write", "--check"},
        {"policy", "write", "--check", "2"},
        {"policy", "write", "--ca", root_.path() + "/missing.der"},
        {"policy", "write", "--signer", "x"},
    };
    // Each bad argument list must exit with 2 and print something on stderr; args.back() names the
    // failing case. None of them may leave a CAFile.dat behind.
    for (const auto& args : bad) {
        const auto r = zelktest::runProgram("zelk-sys", args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_NE(r.err, "") << args.back();
    }
    EXPECT_FALSE(std::filesystem::exists(policyDir_ + "/CAFile.dat"));
}

}  // namespace
