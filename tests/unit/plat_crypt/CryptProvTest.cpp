/*
 * Tests plat::CryptProv against a TempSysRoot. In that root the registry names the providers,
 * keys/<name>/key.json lists a key's containers, and a file under usb/<name> marks that key as
 * plugged. The fixture helpers write and plug keys. acquire returns only the error code after
 * checking that a context comes back exactly when the call succeeds. SignatureTest adds a
 * verify-only context, imports public keys from certificates, and hashes data with SHA-1 to check
 * signatures taken in least-significant-byte-first order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempSysRoot.h"
#include "TestCerts.h"
#include "pki/authority.h"
#include "plat/cert.h"
#include "plat/registry.h"

namespace {

namespace fs = std::filesystem;
// A provider type other than kProvRsaFull; the vendor provider answers it with a type mismatch.
constexpr uint32_t kProvRsaAes = 24;
// A hash algorithm id that CryptHash::create refuses.
constexpr uint32_t kCalgMd5 = 0x8003;

class CryptProvTest : public ::testing::Test {
protected:
    plat::ErrorCode acquire(const std::string& container, const std::string& provider, uint32_t type, uint32_t flags) {
        std::unique_ptr<plat::CryptProv> prov;
        plat::ErrorCode rc = plat::CryptProv::acquire(container, provider, type, flags, prov);
        EXPECT_EQ(rc == plat::kOk, prov != nullptr);
        return rc;
    }

    void writeKey(const std::string& name, const std::string& json) {
        fs::create_directories(root_.file("keys/" + name));
        std::ofstream(root_.file("keys/" + name + "/key.json")) << json;
    }
    // An empty file is enough; only its presence marks the key as plugged.
    void plug(const std::string& name) { std::ofstream(root_.file("usb/" + name)) << ""; }
    void unplug(const std::string& name) { fs::remove(root_.file("usb/" + name)); }

    zelktest::TempSysRoot root_;
};

// An empty provider name takes the registry's default for the type. An unknown name is
// kNteKeysetNotDef. A known provider with another type is kNteProvTypeNoMatch. A type with no
// default is kNteProvTypeNotDef. A name containing '..' and backslashes is looked up as a plain
// name, not as a registry path, so it is not found.
TEST_F(CryptProvTest, ProviderNameAndTypeAreChecked) {
    const std::string vendor = plat::kVendorProviderName;
    const struct {
        const char* what;
        std::string provider;
        uint32_t type;
        plat::ErrorCode expected;
    } cases[] = {
        {"vendor provider", vendor, plat::kProvRsaFull, plat::kOk},
        {"default RSA full provider", "", plat::kProvRsaFull, plat::kOk},
        {"unknown provider", "No Such Cryptographic Provider", plat::kProvRsaFull, plat::kNteKeysetNotDef},
        {"another type", vendor, kProvRsaAes, plat::kNteProvTypeNoMatch},
        {"no default for the type", "", 99, plat::kNteProvTypeNotDef},
        {"a path in the name", "..\\..\\Provider Types\\Type 001", plat::kProvRsaFull, plat::kNteKeysetNotDef},
    };
    for (const auto& c : cases) {
        // A verify context with no container needs no key set, so only the provider lookup is
        // tested.
        EXPECT_EQ(acquire("", c.provider, c.type, plat::kCryptVerifyContext), c.expected) << c.what;
    }

    // The default provider is the one the registry names for the type.
    plat::RegKey types;
    plat::RegValue name;
    ASSERT_EQ(plat::RegKey::open(plat::Hive::LocalMachine,
                                 "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001",
                                 plat::kKeyRead, types),
              plat::kOk);
    ASSERT_EQ(types.query("Name", name), plat::kOk);
    std::unique_ptr<plat::CryptProv> prov;
    ASSERT_EQ(plat::CryptProv::acquire("", "", plat::kProvRsaFull, plat::kCryptVerifyContext, prov), plat::kOk);
    EXPECT_EQ(prov->providerName(), name.text);

    // A provider taken out of the registry is gone.
    ASSERT_EQ(plat::RegKey::deleteKey(plat::Hive::LocalMachine,
                                      "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\" + vendor),
              plat::kOk);
    EXPECT_EQ(acquire("", vendor, plat::kProvRsaFull, plat::kCryptVerifyContext), plat::kNteKeysetNotDef);
}

// Without kCryptNewKeyset, a missing container is kNteBadKeyset. With the flag the container is
// made, and asking to make it again is kNteExists.
TEST_F(CryptProvTest, SoftwareContainersAreMadeOnRequest) {
    const std::string container = "PRBLZ_Tqqjmii_Kfkvbnlzh2";
    EXPECT_EQ(acquire(container, "", plat::kProvRsaFull, 0), plat::kNteBadKeyset);
    EXPECT_EQ(acquire(container, "", plat::kProvRsaFull, plat::kCryptNewKeyset), plat::kOk);
    EXPECT_EQ(acquire(container, "", plat::kProvRsaFull, 0), plat::kOk);
    EXPECT_EQ(acquire(container, "", plat::kProvRsaFull, plat::kCryptNewKeyset), plat::kNteExists);
    // Containers belong to their provider.
    EXPECT_EQ(acquire(container, "Microsoft Enhanced Cryptographic Provider v1.0", plat::kProvRsaFull, 0),
              plat::kNteBadKeyset);

    std::unique_ptr<plat::CryptProv> prov;
    ASSERT_EQ(plat::CryptProv::acquire(container, "", plat::kProvRsaFull, 0, prov), plat::kOk);
    EXPECT_EQ(prov->container(), container);

    // A container name is a name, not a path: nothing outside crypto/ is made.
    EXPECT_EQ(acquire("../../escaped", "", plat::kProvRsaFull, plat::kCryptNewKeyset), plat::kOk);
    EXPECT_FALSE(fs::exists(root_.file("escaped")));
    EXPECT_FALSE(fs::exists(fs::path(root_.path()).parent_path() / "escaped"));
    EXPECT_EQ(acquire("../../escaped", "", plat::kProvRsaFull, 0), plat::kOk);
}

// Vendor containers exist only on plugged keys whose key.json can be read and lists them. K3 is
// plugged but nested too deep, K2 is plugged but is not JSON, and K1 is written but not yet
// plugged, so the first three acquires fail.
TEST_F(CryptProvTest, VendorContainersAreThoseOfThePluggedKeys) {
    const std::string vendor = plat::kVendorProviderName;
    EXPECT_EQ(acquire("LAB_USERCERT_SIG", vendor, plat::kProvRsaFull, 0), plat::kNteBadKeyset);
    writeKey("K1", R"({"containers":["LAB_USERCERT_SIG","LAB_USERCERT_ENC"]})");
    writeKey("K2", "{ damaged");
    writeKey("K3", std::string(2000, '['));  // deeper than the JSON reader goes
    plug("K3");
    EXPECT_EQ(acquire("LAB_USERCERT_SIG", vendor, plat::kProvRsaFull, 0), plat::kNteBadKeyset) << "not plugged";
    plug("K2");
    EXPECT_EQ(acquire("LAB_USERCERT_SIG", vendor, plat::kProvRsaFull, 0), plat::kNteBadKeyset);
    plug("K1");
    EXPECT_EQ(acquire("LAB_USERCERT_SIG", vendor, plat::kProvRsaFull, 0), plat::kOk);
    EXPECT_EQ(acquire("LAB_USERCERT_ENC", vendor, plat::kProvRsaFull, 0), plat::kOk);
    EXPECT_EQ(acquire("OTHER", vendor, plat::kProvRsaFull, 0), plat::kNteBadKeyset);
    // Containers on a key are made with the key, not by asking the provider.
    EXPECT_EQ(acquire("OTHER", vendor, plat::kProvRsaFull, plat::kCryptNewKeyset), plat::kNteBadKeyset);
    // kCryptNewKeyset on a container that a plugged key already lists reports kNteExists rather
    // than kNteBadKeyset.
    EXPECT_EQ(acquire("LAB_USERCERT_SIG", vendor, plat::kProvRsaFull, plat::kCryptNewKeyset), plat::kNteExists);
    unplug("K1");
    EXPECT_EQ(acquire("LAB_USERCERT_SIG", vendor, plat::kProvRsaFull, 0), plat::kNteBadKeyset);
}

class SignatureTest : public CryptProvTest {
protected:
    // Every signature test shares this verify-only context for hashing and key import.
    void SetUp() override {
        ASSERT_EQ(plat::CryptProv::acquire("", "", plat::kProvRsaFull, plat::kCryptVerifyContext, prov_), plat::kOk);
    }

    // The EXPECTs let a failed import return a null key, which callers check.
    std::unique_ptr<plat::CryptKey> importKey(const std::string& der) {
        plat::CertContextPtr cert;
        EXPECT_EQ(plat::CertContext::create(der, cert), plat::kOk);
        std::unique_ptr<plat::CryptKey> key;
        EXPECT_EQ(prov_->importPublicKey(*cert, key), plat::kOk);
        return key;
    }

    // Hashing in two halves checks that hashData accumulates data across calls before
    // verifySignature compares.
    plat::ErrorCode verify(const std::string& data, const std::string& signatureLsbFirst, const plat::CryptKey& key) {
        std::unique_ptr<plat::CryptHash> hash;
        EXPECT_EQ(plat::CryptHash::create(*prov_, plat::kCalgSha1, hash), plat::kOk);
        // In two pieces, as a file is read in parts.
        EXPECT_EQ(hash->hashData(std::string_view(data).substr(0, data.size() / 2)), plat::kOk);
        EXPECT_EQ(hash->hashData(std::string_view(data).substr(data.size() / 2)), plat::kOk);
        return hash->verifySignature(signatureLsbFirst, key);
    }

    std::unique_ptr<plat::CryptProv> prov_;
};

TEST_F(SignatureTest, VerifiesSha1SignaturesTakenLeastSignificantByteFirst) {
    // The policy signer of the cleanup tool, with the signature as a policy file carries it.
    const std::string data(1000, 'p');
    auto signerKey = zelktest::readPrivateKeyPem(zelkpki::policySignerKeyPem());
    const std::string msbFirst = zelktest::signSha1(signerKey.get(), data);
    // OpenSSL writes the signature with the most significant byte first; reversing it gives the
    // order the provider expects.
    const std::string lsbFirst(msbFirst.rbegin(), msbFirst.rend());
    auto key = importKey(zelktest::pemToDer(zelkpki::policySignerCertPem()));
    ASSERT_TRUE(key);

    EXPECT_EQ(verify(data, lsbFirst, *key), plat::kOk);
    EXPECT_EQ(verify(data, msbFirst, *key), plat::kNteBadSignature) << "byte order as OpenSSL writes it";
    // bit / 8 picks the byte and bit % 8 the bit. Bit 1000 is the lowest bit of byte 125; the last
    // index is the top bit of the last byte.
    for (size_t bit : {0ul, 7ul, 1000ul, msbFirst.size() * 8 - 1}) {
        std::string flipped = lsbFirst;
        flipped[bit / 8] ^= static_cast<char>(1 << (bit % 8));
        EXPECT_EQ(verify(data, flipped, *key), plat::kNteBadSignature) << "bit " << bit;
    }
    std::string changedData = data;
    changedData[500] ^= 0x01;
    EXPECT_EQ(verify(changedData, lsbFirst, *key), plat::kNteBadSignature);
    // A signature one byte short and an empty one both fail as bad signatures, not as parameter
    // errors.
    EXPECT_EQ(verify(data, lsbFirst.substr(1), *key), plat::kNteBadSignature);
    EXPECT_EQ(verify(data, "", *key), plat::kNteBadSignature);

    // Another key's certificate does not verify it.
    auto other = zelktest::rsaKey(2048);
    zelktest::CertSpec spec;
    spec.key = other.get();
    auto otherKey = importKey(zelktest::makeCert(spec));
    EXPECT_EQ(verify(data, lsbFirst, *otherKey), plat::kNteBadSignature);
}

// An SM2 certificate parses as a CertContext, but importPublicKey refuses it with kNteBadAlgid and
// leaves key empty. Likewise only SHA-1 is accepted for hashing.
TEST_F(SignatureTest, OnlyRsaKeysAndSha1) {
    auto sm2 = zelktest::sm2Key();
    zelktest::CertSpec spec;
    spec.key = sm2.get();
    plat::CertContextPtr cert;
    ASSERT_EQ(plat::CertContext::create(zelktest::makeCert(spec), cert), plat::kOk);
    std::unique_ptr<plat::CryptKey> key;
    EXPECT_EQ(prov_->importPublicKey(*cert, key), plat::kNteBadAlgid);
    EXPECT_FALSE(key);

    std::unique_ptr<plat::CryptHash> hash;
    EXPECT_EQ(plat::CryptHash::create(*prov_, kCalgMd5, hash), plat::kErrInvalidParameter);
    EXPECT_FALSE(hash);
}

}  // namespace
