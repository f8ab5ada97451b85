/*
 * Tests IssuerListBuilder end to end against files under a temporary system root. Each test writes
 * a policy (CAFile.dat and sig_CAFile.dat) into the NKPCA_VIVAZOV folder, runs build on a fresh
 * IssuerList, and checks both the Source returned and the entries listed. The XML is encrypted
 * with PolicyCipher under kKey, and the ciphertext, not the XML, is signed with SHA-1 by the key
 * whose certificate goes into BuilderConfig. Other tests cover SignatureCheck result codes, path
 * length limits, the registry-held policy key and the built-in certificates.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Base64.h"
#include "CertSweep.h"
#include "IssuerListBuilder.h"
#include "PolicyCipher.h"
#include "PolicyDocument.h"
#include "PolicyKey.h"
#include "SignatureCheck.h"
#include "SweepConstants.h"
#include "TempSysRoot.h"
#include "TestCerts.h"
#include "plat/cert.h"
#include "plat/registry.h"

using certsweep::BuilderConfig;
using certsweep::IssuerList;
using certsweep::IssuerListBuilder;
using Source = certsweep::IssuerListBuilder::Source;

namespace {

// The key policyKey() returns when the machine setting holds no text, as
// PolicyKeyComesFromTheMachineSetting checks; PolicyCipher refuses keys that are not exactly 24
// bytes.
const std::string kKey = "w8k2p5r7c4x9e3n6b1q7h5t2";

// The DER octet-string form that a CA entry is listed in: tag 0x04, a one-byte length, then the
// id. A 20-byte id from keyId gives 22 bytes. The one-byte length only holds for ids under 128
// bytes.
std::string skiValue(const std::string& id) {
    return std::string("\x04", 1) + char(id.size()) + id;
}
// The authority key identifier form that a user entry is listed in: a SEQUENCE whose length also
// counts the inner 0x80 tag and length bytes, then the id. A 20-byte id gives 0x30 0x16 0x80 0x14
// and 24 bytes in all.
std::string akiValue(const std::string& id) {
    return std::string("\x30", 1) + char(id.size() + 2) + "\x80" + char(id.size()) + id;
}

class IssuerListBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // signerKey_ signs every policy file, and its self-signed certificate is the signer the
        // builder verifies against.
        signerKey_ = zelktest::rsaKey();
        zelktest::IdCertSpec signer;
        signer.commonName = "Policy signer";
        signerB64_ = zelktest::base64Encode(zelktest::makeIdCert(signer, signerKey_.get(), signerKey_.get()));
        // issuerKey_ is both the subject key and the signing key of every CA and user certificate
        // put into policies; the builder only uses their key identifier extensions.
        issuerKey_ = zelktest::rsaKey();
        // The default CA's subject key identifier is keyId("default"), which is the single entry
        // every fallback expectation lists.
        defaultCaB64_ = caB64("default");
        folder_ = root_.path() + "/drive_c/ProgramData";
        // write() uses a plain ofstream, which does not create directories, so the policy folder
        // must exist before any test writes into it.
        std::filesystem::create_directories(folder_ + "/NKPCA_VIVAZOV");
    }

    // Field order is policy folder, policy key, signer certificate, default CA, matching the
    // members read back in BuiltinCertificates.
    BuilderConfig config() const { return BuilderConfig{folder_, kKey, signerB64_, defaultCaB64_}; }

    // Without an explicit ski, the subject key identifier is the 20-byte SHA-1 of the label, so
    // skiValue(keyId(label)) is the entry the builder should list for it.
    std::string caB64(const std::string& label, std::optional<std::string> ski = std::nullopt) {
        zelktest::IdCertSpec spec;
        spec.commonName = "CA " + label;
        spec.ca = true;
        spec.subjectKeyId = ski ? *ski : zelktest::keyId(label);
        return zelktest::base64Encode(zelktest::makeIdCert(spec, issuerKey_.get(), issuerKey_.get()));
    }
    // Passing nullopt makes a user certificate with no authority key identifier, which
    // FirstFailingEntryEndsTheReading uses as a failing entry.
    std::string userB64(std::optional<std::string> aki) {
        zelktest::IdCertSpec spec;
        spec.commonName = "User";
        spec.authorityKeyId = std::move(aki);
        return zelktest::base64Encode(zelktest::makeIdCert(spec, issuerKey_.get(), issuerKey_.get()));
    }

    std::string policyPath() const { return folder_ + "/NKPCA_VIVAZOV/CAFile.dat"; }
    std::string signaturePath() const { return folder_ + "/NKPCA_VIVAZOV/sig_CAFile.dat"; }

    static void write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }
    // The signature covers the ciphertext exactly as written, so any later change to the file
    // fails the check, even a change that still decrypts.
    void writeSigned(const std::string& ciphertext) {
        write(policyPath(), ciphertext);
        write(signaturePath(), zelktest::signSha1(signerKey_.get(), ciphertext));
    }
    // PolicyCipher adds its own padding here; cases that need a chosen last byte call
    // zelktest::encryptBlocks instead.
    void writePolicy(const std::string& xml) { writeSigned(*certsweep::PolicyCipher(kKey).encrypt(xml)); }

    static std::string standard(const std::string& type, const std::string& cert) {
        return "<standard type=\"" + type + "\" cert=\"" + cert + "\"/>";
    }
    static std::string script(const std::string& check, const std::string& body) {
        // Wraps the body in a top-level script element with CRLF line ends; entries in the body
        // are placed as given, with no separator added between them.
        return "<?xml version=\"1.0\"?>\r\n<script check=\"" + check + "\">\r\n" + body + "</script>\r\n";
    }

    // A new builder is made for every call, so a second build in the same test reads the files
    // again.
    Source build(IssuerList& list) const { return IssuerListBuilder(config()).build(list); }

    static bool containerExists() {
        // Passing flags 0 only opens an existing container, so this reports whether some earlier
        // build created it.
        std::unique_ptr<plat::CryptProv> prov;
        return plat::CryptProv::acquire(certsweep::kVerifyContainer, "", plat::kProvRsaFull, 0, prov) == plat::kOk;
    }

    // Declared first so it is built before SetUp takes paths from it, and destroyed after every
    // other member.
    zelktest::TempSysRoot root_;
    zelktest::Pkey signerKey_;
    zelktest::Pkey issuerKey_;
    std::string signerB64_;
    std::string defaultCaB64_;
    std::string folder_;
};

TEST_F(IssuerListBuilderTest, WithoutPolicyTheDefaultCaIsTheOnlyIssuer) {
    IssuerList list;
    // With neither file present, the builder takes the fallback path and lists the default CA
    // alone.
    EXPECT_EQ(build(list), Source::Fallback);
    EXPECT_EQ(list.entries(), std::vector<std::string>{skiValue(zelktest::keyId("default"))});
    // The container is made only once there are files to check.
    EXPECT_FALSE(containerExists());
}

TEST_F(IssuerListBuilderTest, CheckZeroLeavesTheListEmpty) {
    writePolicy(script("0", standard("ca", caB64("x"))));
    IssuerList list;
    // A stale entry shows that build clears the list it is given rather than appending to it.
    ASSERT_EQ(list.add(skiValue(zelktest::keyId("stale"))), 0);
    EXPECT_EQ(build(list), Source::NoFilter);
    EXPECT_TRUE(list.empty());
    // The verification container is made in the default provider and stays.
    EXPECT_TRUE(containerExists());
}

TEST_F(IssuerListBuilderTest, CaEntryListsItsSubjectKeyIdUserEntryItsAuthorityKeyId) {
    writePolicy(
        script("1", standard("ca", caB64("ca-a")) + "\r\n" + standard("user", userB64(zelktest::keyId("ca-b")))));
    IssuerList list;
    EXPECT_EQ(build(list), Source::Policy);
    // Document order is kept: the CA's subject key identifier form first, then the user
    // certificate's authority key identifier naming ca-b.
    EXPECT_EQ(list.entries(),
              (std::vector<std::string>{skiValue(zelktest::keyId("ca-a")), akiValue(zelktest::keyId("ca-b"))}));
    // A second run finds the container made by the first.
    IssuerList again;
    EXPECT_EQ(build(again), Source::Policy);
    EXPECT_EQ(again.entries(), list.entries());
}

TEST_F(IssuerListBuilderTest, FirstFailingEntryEndsTheReading) {
    const std::string a = standard("ca", caB64("a"));
    const std::string b = standard("user", userB64(zelktest::keyId("b")));
    const std::string tooLongSki = standard("ca", caB64("long", std::string(58, 'L')));  // a 60-byte value
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> expected;
    };
    // Each expected list holds only the entries that come before the first failing one; later
    // entries, even valid ones, are not read, and the result is still Policy. A failing first
    // entry therefore leaves the list empty.
    const std::vector<Case> cases = {
        {"first entry not base64", standard("ca", "not base64!") + a, {}},
        {"not a certificate",
         a + standard("ca", zelktest::base64Encode("not a certificate")) + b,
         {skiValue(zelktest::keyId("a"))}},
        {"user certificate without authority key id",
         a + standard("user", userB64(std::nullopt)) + b,
         {skiValue(zelktest::keyId("a"))}},
        {"extension value of 60 bytes", a + tooLongSki + b, {skiValue(zelktest::keyId("a"))}},
        {"no cert attribute", a + "<standard type=\"ca\"/>" + b, {skiValue(zelktest::keyId("a"))}},
        {"no type attribute is a CA",
         "<standard cert=\"" + caB64("t") + "\"/>" + b,
         {skiValue(zelktest::keyId("t")), akiValue(zelktest::keyId("b"))}},
        {"type is case-sensitive", standard("User", caB64("u")), {skiValue(zelktest::keyId("u"))}},
    };
    // Every case overwrites both files, so no case sees another's policy.
    for (const Case& c : cases) {
        writePolicy(script("1", c.body));
        IssuerList list;
        EXPECT_EQ(build(list), Source::Policy) << c.name;
        EXPECT_EQ(list.entries(), c.expected) << c.name;
    }
}

TEST_F(IssuerListBuilderTest, PolicyThatFailsAnyCheckCountsAsMissing) {
    // Every policy below would switch the filter off if it were read.
    const std::string doc = script("0", "<!--" + std::string(40, 'x') + "-->");
    // The 40-byte comment spans whole ciphertext blocks that hold nothing but comment text.
    const std::string good = *certsweep::PolicyCipher(kKey).encrypt(doc);
    const std::string goodSig = zelktest::signSha1(signerKey_.get(), good);
    // One bit flipped in a block that lies inside the comment: still a document that switches the filter off.
    auto flipped = good;
    // Rounds the first byte after "<!--" up to a block boundary so the whole 8-byte block lies
    // inside the comment: 43 + 4 + 7 = 54, rounded down to 48, plus 3 gives byte 51.
    flipped[(doc.find("<!--") + 4 + 7) / 8 * 8 + 3] ^= 0x10;
    const auto garbled = certsweep::PolicyCipher(kKey).decrypt(flipped);
    ASSERT_TRUE(garbled);
    // Shows the flipped file is still a policy that switches the filter off, so its rejection
    // below can only come from the signature.
    ASSERT_EQ(certsweep::PolicyDocument::parse(*garbled).status(), certsweep::PolicyDocument::Status::NoFilter);
    const std::string open = "<script check=\"0\"/>";  // 19 bytes
    const auto otherKey = zelktest::rsaKey();
    struct Case {
        const char* name;
        std::function<void()> setUp;
    };
    const std::vector<Case> cases = {
        {"no files", [&] {}},
        {"no signature", [&] { write(policyPath(), good); }},
        {"no policy", [&] { write(signaturePath(), goodSig); }},
        {"empty signature",
         [&] {
             write(policyPath(), good);
             write(signaturePath(), "");
         }},
        {"truncated signature",
         [&] {
             write(policyPath(), good);
             write(signaturePath(), goodSig.substr(0, 64));
         }},
        {"random signature",
         [&] {
             write(policyPath(), good);
             write(signaturePath(), std::string(128, '\x5a'));
         }},
        {"signature reversed",
         [&] {
             write(policyPath(), good);
             write(signaturePath(), std::string(goodSig.rbegin(), goodSig.rend()));
         }},
        {"signature with 2000 more bytes",
         [&] {
             write(policyPath(), good);
             write(signaturePath(), goodSig + std::string(2000, '\0'));
         }},
        {"signed by another key",
         [&] {
             write(policyPath(), good);
             write(signaturePath(), zelktest::signSha1(otherKey.get(), good));
         }},
        {"one bit flipped after signing",
         [&] {
             // The ciphertext no longer matches the signature that was made over the unflipped
             // bytes.
             write(policyPath(), flipped);
             write(signaturePath(), goodSig);
         }},
        {"empty policy", [&] { writeSigned(""); }},
        {"length not a multiple of 8", [&] { writeSigned(good + "x"); }},
        {"shorter than a block", [&] { writeSigned(good.substr(0, 7)); }},
        {"last byte 0", [&] { writeSigned(zelktest::encryptBlocks(kKey, open + std::string(4, ' ') + '\0')); }},
        {"last byte 9", [&] { writeSigned(zelktest::encryptBlocks(kKey, open + std::string(12, ' ') + '\x09')); }},
        {"encrypted with another key",
         [&] { writeSigned(*certsweep::PolicyCipher(std::string(24, 'k')).encrypt(script("0", ""))); }},
        {"not XML", [&] { writePolicy("check=0"); }},
        {"empty document", [&] { writePolicy(""); }},
        {"no script", [&] { writePolicy("<policy check=\"0\"/>"); }},
        {"no standard", [&] { writePolicy(script("1", "<other/>")); }},
        {"policy is a folder",
         [&] {
             std::filesystem::create_directory(policyPath());
             write(signaturePath(), goodSig);
         }},
        {"policy is a FIFO",
         [&] {
             // No writer ever opens this FIFO, so a blocking read of it would never end; the case
             // expects a prompt fallback.
             ASSERT_EQ(::mkfifo(policyPath().c_str(), 0600), 0);
             write(signaturePath(), goodSig);
         }},
        {"signature is a FIFO",
         [&] {
             write(policyPath(), good);
             ASSERT_EQ(::mkfifo(signaturePath().c_str(), 0600), 0);
         }},
        {"random bytes",
         [&] {
             std::string noise(4096, '\0');
             // A fixed byte pattern; 4096 is a multiple of 8, so the block-length check alone does
             // not reject it.
             for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 131 + 7);
             writeSigned(noise);
         }},
        {"larger than any policy",
         [&] {
             write(signaturePath(), goodSig);
             write(policyPath(), good);
             // resize_file fills the growth with zero bytes, one past the limit; the signature
             // still covers only the shorter ciphertext.
             std::filesystem::resize_file(policyPath(), certsweep::kMaxPolicyBytes + 1);
         }},
    };
    for (const Case& c : cases) {
        // remove_all rather than remove, as some cases leave a folder or FIFO where a file is
        // expected.
        std::filesystem::remove_all(policyPath());
        std::filesystem::remove_all(signaturePath());
        c.setUp();
        IssuerList list;
        EXPECT_EQ(build(list), Source::Fallback) << c.name;
        EXPECT_EQ(list.entries(), std::vector<std::string>{skiValue(zelktest::keyId("default"))}) << c.name;
    }
}

TEST_F(IssuerListBuilderTest, SignatureCheckResultCodes) {
    const std::string good = *certsweep::PolicyCipher(kKey).encrypt(script("0", ""));
    write(policyPath(), good);
    write(signaturePath(), zelktest::signSha1(signerKey_.get(), good));
    std::string bytes;
    // On success the policy file's bytes are handed back unchanged in bytes.
    EXPECT_EQ(certsweep::SignatureCheck(signerB64_).verify(policyPath(), signaturePath(), bytes), 0);
    EXPECT_EQ(bytes, good);
    // Each call below breaks one input and keeps the rest valid, so each code is tied to one
    // cause: a signer that is not base64, a signer that is not a certificate, a missing signature
    // file, a missing policy file, or a policy changed after signing.
    EXPECT_EQ(certsweep::SignatureCheck("bad!").verify(policyPath(), signaturePath(), bytes), certsweep::kBase64Error);
    EXPECT_EQ(certsweep::SignatureCheck(zelktest::base64Encode("not a certificate"))
                  .verify(policyPath(), signaturePath(), bytes),
              -3);
    EXPECT_EQ(certsweep::SignatureCheck(signerB64_).verify(policyPath(), signaturePath() + ".none", bytes), -1);
    EXPECT_EQ(certsweep::SignatureCheck(signerB64_).verify(policyPath() + ".none", signaturePath(), bytes), -2);
    write(policyPath(), good + "x");
    EXPECT_EQ(certsweep::SignatureCheck(signerB64_).verify(policyPath(), signaturePath(), bytes), -7);
}

TEST_F(IssuerListBuilderTest, PathsThatWouldNotFitTheirBuffersAreNotRead) {
    // A valid policy in a folder whose path is 2048 characters or more is never looked at.
    std::string deep = folder_;
    while (deep.size() < certsweep::kPathBufferChars) deep += "/" + std::string(200, 'd');
    // Each loop step adds 201 characters, so the deep folder ends at or just past
    // kPathBufferChars.
    std::filesystem::create_directories(deep + "/NKPCA_VIVAZOV");
    const std::string xml = script("0", "");
    const std::string cipher = *certsweep::PolicyCipher(kKey).encrypt(xml);
    write(deep + "/NKPCA_VIVAZOV/CAFile.dat", cipher);
    write(deep + "/NKPCA_VIVAZOV/sig_CAFile.dat", zelktest::signSha1(signerKey_.get(), cipher));
    IssuerList list;
    EXPECT_EQ(IssuerListBuilder(BuilderConfig{deep, kKey, signerB64_, defaultCaB64_}).build(list), Source::Fallback);
    // The same files below a short folder are a valid policy.
    std::filesystem::copy(deep + "/NKPCA_VIVAZOV", folder_ + "/NKPCA_VIVAZOV",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    IssuerList again;
    // NoFilter here shows the deep files were a valid policy, so the Fallback above came from the
    // path length alone.
    EXPECT_EQ(build(again), Source::NoFilter);
}

TEST_F(IssuerListBuilderTest, PolicyKeyComesFromTheMachineSetting) {
    // Before any registry value exists, the policy key is kKey.
    EXPECT_EQ(certsweep::policyKey(), kKey);
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, certsweep::kPolicyKeyRegistryPath, key), plat::kOk);
    // A DWORD under the expected value name is not text, so it is ignored.
    ASSERT_EQ(key.setDword(certsweep::kPolicyKeyValueName, 7), plat::kOk);
    EXPECT_EQ(certsweep::policyKey(), kKey);  // not text: the default
    ASSERT_EQ(key.setText(certsweep::kPolicyKeyValueName, "abcdefghijklmnopqrstuvwx"), plat::kOk);
    EXPECT_EQ(certsweep::policyKey(), "abcdefghijklmnopqrstuvwx");
}

// A built-in default CA without a usable subject key identifier would leave the list empty and the sweep
// without any issuer filter.
TEST(BuiltinCertificates, DefaultCaGivesOneIssuerAndTheSignerCertificateParses) {
    zelktest::TempSysRoot root;
    const BuilderConfig config = certsweep::CertSweep::machineConfig();
    IssuerList list;
    ASSERT_EQ(IssuerListBuilder::addEntry(list, config.defaultCaBase64, false), 0);
    // 22 bytes is the octet-string form of a 20-byte identifier, the same size skiValue gives for
    // any keyId result.
    EXPECT_EQ(list.entries().front().size(), 22u);
    std::string der;
    ASSERT_EQ(certsweep::base64Decode(config.signerCertBase64, der), 0);
    plat::CertContextPtr signer;
    EXPECT_EQ(plat::CertContext::create(der, signer), plat::kOk);
    // The folder is the ProgramData folder under the temporary root, the same path the fixture
    // builds.
    EXPECT_EQ(config.appDataFolder, root.path() + "/drive_c/ProgramData");
    EXPECT_EQ(config.policyKey, kKey);
}

}  // namespace
