// The utility library through its C interface: key information blocks, names, store registration.
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "KeyFixture.h"
#include "keyimage/UsbPorts.h"
#include "plat/cert.h"
#include "plat/fileutil.h"
#include "plat/text.h"
#include "zelk_util.h"

namespace vendortest {

using zelktest::KeyFixture;
using zelktest::testIssuer;

namespace {

const std::u16string kProvider = u"ZELK USB Key RSA Full Cryptographic Provider v1.0";

// Reinterprets a UTF-16 string as the library's wide-character type without copying. The pointer
// lives only as long as s, so each use here passes it straight into the call that reads it.
const AU_WCHAR* wide(const std::u16string& s) {
    return reinterpret_cast<const AU_WCHAR*>(s.c_str());
}

// Keeps every info block the test acquires, so each one is released in TearDown even when an
// assertion ends the test early.
class ZelkUtilTest : public KeyFixture {
protected:
    // The threaded test shows that a second release of a block returns AU_ERR_PARAMETER. A test
    // that releases its own blocks therefore clears held_ afterwards, as
    // RegistrationAfterThePullAnswersRemoved does.
    void TearDown() override {
        for (auto* block : held_) AU_ReleaseDevice(block);
    }

    // A failing acquire is recorded as a test failure, but the pointer is still returned, possibly
    // null. Only a non-null block is kept for TearDown, so callers check the result.
    AU_DEVICE_INFO* acquire() {
        AU_DEVICE_INFO* block = nullptr;
        EXPECT_EQ(AU_AcquireDevice(&block), AU_OK);
        if (block) held_.push_back(block);
        return block;
    }

    // Reads the DER certificate stored under a label of the key image; the tests pass 7 with the
    // signing label and 8 with the encryption label. If the read fails, an empty string is handed
    // to create, so both steps are flagged and ctx may stay empty.
    plat::CertContextPtr labelContext(const std::string& key, const char* label, int type) {
        auto der = vkey::readLabel(key, label, type);
        EXPECT_TRUE(der);
        plat::CertContextPtr ctx;
        EXPECT_EQ(plat::CertContext::create(der ? *der : "", ctx), plat::kOk);
        return ctx;
    }

    // Opens the current user's MY store and lists its entries. The tests use it to see what
    // registration wrote or removed.
    std::vector<plat::StoredCert> myStore() {
        plat::CertStore store;
        EXPECT_EQ(plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, store), plat::kOk);
        return store.enumerate();
    }

    std::vector<AU_DEVICE_INFO*> held_;
};

TEST_F(ZelkUtilTest, AcquireFillsTheBlockOfTheFirstPluggedKey) {
    AU_DEVICE_INFO* block = nullptr;
    // No key exists yet, so acquire reports no device and the output pointer stays null.
    EXPECT_EQ(AU_AcquireDevice(&block), AU_ERR_NO_DEVICE);
    EXPECT_EQ(block, nullptr);

    vkey::KeyRequest request;
    request.name = "first";
    // The device type and key id are set by hand so the block's fields can be traced to this key
    // and not to "second".
    request.deviceType = 15;
    request.keyId = "KEY-0001";
    request.certs = vkey::CertSet::None;
    makeKey(request);
    makeKey("second", vkey::CertSet::None);

    // With two keys plugged, the block describes "first", the key made first.
    block = acquire();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->devType, 15);
    EXPECT_STREQ(block->keyId, "KEY-0001");
    EXPECT_STREQ(block->keyName, "first");
    // The raw offsets fix the C layout: keyId starts at byte 4 and keyName at byte 260, so 256
    // bytes lie between the start of the two strings.
    const char* raw = reinterpret_cast<const char*>(block);
    EXPECT_STREQ(raw + 4, "KEY-0001");
    EXPECT_STREQ(raw + 260, "first");

    // Releasing null succeeds and does nothing. A block the library did not hand out is rejected,
    // so the library tells its own blocks apart from others.
    EXPECT_EQ(AU_ReleaseDevice(nullptr), AU_OK);
    AU_DEVICE_INFO notOurs{};
    EXPECT_EQ(AU_ReleaseDevice(&notOurs), AU_ERR_PARAMETER);
    EXPECT_EQ(AU_AcquireDevice(nullptr), AU_ERR_PARAMETER);
}

TEST_F(ZelkUtilTest, AcquireAnswersInjectedAndDamageCodesAndKeepsTheCallersBlock) {
    makeKey("odd", vkey::CertSet::None);
    // With the values {-14, 0, 1}, the next acquire returns -14. The acquire after it succeeds, so
    // the fault is spent by that one call.
    editImage("odd", [](vkey::KeyImage& img) { img.faults["AU_AcquireDevice"] = {-14, 0, 1}; });
    // A non-null sentinel shows whether a failing call writes to the caller's pointer. It is never
    // dereferenced.
    AU_DEVICE_INFO* block = reinterpret_cast<AU_DEVICE_INFO*>(0x1);
    EXPECT_EQ(AU_AcquireDevice(&block), -14);
    EXPECT_EQ(block, reinterpret_cast<AU_DEVICE_INFO*>(0x1)) << "a failure leaves the caller's pointer alone";
    EXPECT_NE(acquire(), nullptr) << "the fault was for one call";

    // Replacing the key's JSON with a cut-off document makes the image unreadable. Acquire then
    // answers AU_ERR_DAMAGED rather than no device.
    ASSERT_TRUE(plat::writeFileAtomic(root_.file("keys/odd/key.json"), "{\"name\":"));
    block = nullptr;
    EXPECT_EQ(AU_AcquireDevice(&block), AU_ERR_DAMAGED);
}

TEST_F(ZelkUtilTest, NamesComeMostSpecificFirstInGbk) {
    vkey::KeyRequest request;
    request.name = "names";
    request.commonName = "李四";
    request.certs = vkey::CertSet::Rsa1024;
    makeKey(request);
    auto ctx = labelContext("names", "LAB_USERCERT_SIG", 7);
    char area[512];
    ASSERT_EQ(AU_GetCertSubject(ctx.get(), area, sizeof area), AU_OK);
    // The library writes GBK, so the text is converted back to UTF-8 before comparing. The name
    // parts run from CN down to C.
    EXPECT_EQ(plat::gbkToUtf8(area), "CN=李四, O=ZELK演示单位, C=CN");
    ASSERT_EQ(AU_GetCertIssuer(ctx.get(), area, sizeof area), AU_OK);
    EXPECT_EQ(plat::gbkToUtf8(area),
              "CN=ZELK Demo Issuing CA, O=ZELK Demo Authority, L=For demonstration and tests, C=CN");

    // The GBK form of "CN=李四, O=ZELK演示单位, C=CN" has 3+4+8+8+6 = 29 bytes, so needed is 30. A
    // buffer of 30 succeeds and one of 29 fails, so the terminating zero counts toward the size.
    size_t needed = std::string(plat::utf8ToGbk("CN=李四, O=ZELK演示单位, C=CN")).size() + 1;
    std::vector<char> exact(needed);
    EXPECT_EQ(AU_GetCertSubject(ctx.get(), exact.data(), static_cast<int>(needed)), AU_OK);
    EXPECT_EQ(AU_GetCertSubject(ctx.get(), exact.data(), static_cast<int>(needed - 1)), AU_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(AU_GetCertSubject(nullptr, area, sizeof area), AU_ERR_PARAMETER);
}

TEST_F(ZelkUtilTest, ValuesWithSeparatorsAreQuoted) {
    vkey::CertRequest request;
    request.commonName = "Li, \"Jr\"; Org";
    request.notAfter = 1;
    plat::CertContextPtr ctx;
    // The certificate is issued directly rather than read from a key, so the name calls need no
    // plugged key.
    ASSERT_EQ(plat::CertContext::create(vkey::issueCertificate(request, testIssuer()), ctx), plat::kOk);
    char area[512];
    ASSERT_EQ(AU_GetCertSubject(ctx.get(), area, sizeof area), AU_OK);
    // A value holding a comma, semicolon or quote is wrapped in double quotes, and each inner
    // quote is doubled: Li, "Jr"; Org becomes "Li, ""Jr""; Org".
    EXPECT_EQ(plat::gbkToUtf8(area), "CN=\"Li, \"\"Jr\"\"; Org\", O=ZELK演示单位, C=CN");
}

TEST_F(ZelkUtilTest, RegistrationLinksEachKindToItsContainer) {
    makeKey("reg", vkey::CertSet::Rsa1024);
    // Acquires a block before registering. The unplug test shows that registration with no key
    // present answers AU_ERR_DEVICE_REMOVED.
    acquire();
    auto sign = labelContext("reg", "LAB_USERCERT_SIG", 7);
    auto enc = labelContext("reg", "LAB_USERCERT_ENC", 8);
    // The signing certificate is registered with key spec 2 and the encryption one with 1. The
    // third call registers the signing certificate again, to show that it replaces the earlier
    // entry rather than adding one.
    ASSERT_EQ(AU_RegisterCert(sign.get(), 2, wide(u"reg(签名证书-1024)"), wide(kProvider)), AU_OK);
    ASSERT_EQ(AU_RegisterCert(enc.get(), 1, wide(u"reg(加密证书-1024)"), wide(kProvider)), AU_OK);
    ASSERT_EQ(AU_RegisterCert(sign.get(), 2, wide(u"reg(签名证书-1024)"), wide(kProvider)), AU_OK);

    auto stored = myStore();
    ASSERT_EQ(stored.size(), 2u) << "registering again replaces";
    for (const auto& s : stored) {
        // Entries are told apart by SHA-1 thumbprint, because the test does not rely on the
        // store's order.
        bool isSign = s.cert->sha1() == sign->sha1();
        ASSERT_TRUE(s.keyProv);
        EXPECT_EQ(s.keyProv->providerName, "ZELK USB Key RSA Full Cryptographic Provider v1.0");
        EXPECT_EQ(s.keyProv->container, isSign ? "LAB_USERCERT_SIG" : "LAB_USERCERT_ENC");
        EXPECT_EQ(s.keyProv->keySpec, isSign ? 2u : 1u);
        EXPECT_EQ(s.keyProv->provType, 1u);
        EXPECT_EQ(s.friendlyName.value_or(""), isSign ? "reg(签名证书-1024)" : "reg(加密证书-1024)");
    }
    // The store's key link reaches the key through the vendor provider while it is plugged.
    std::unique_ptr<plat::CryptProv> prov;
    EXPECT_EQ(plat::CryptProv::acquire("LAB_USERCERT_SIG", plat::kVendorProviderName, 1, 0, prov), plat::kOk);

    EXPECT_EQ(AU_UnRegisterCert(sign.get(), "MY"), AU_OK);
    // Removing an entry that is already gone reports AU_ERR_NOT_IN_STORE rather than success.
    EXPECT_EQ(AU_UnRegisterCert(sign.get(), "MY"), AU_ERR_NOT_IN_STORE);
    EXPECT_EQ(myStore().size(), 1u);
    // A store name with a path step is rejected. A key spec of 7, outside the 1 and 2 used above,
    // is rejected too.
    EXPECT_EQ(AU_UnRegisterCert(enc.get(), "../MY"), AU_ERR_PARAMETER);
    EXPECT_EQ(AU_RegisterCert(enc.get(), 7, wide(u"x"), wide(kProvider)), AU_ERR_PARAMETER);
}

TEST_F(ZelkUtilTest, ADamagedStoreEntryDoesNotStopRegistration) {
    makeKey("store", vkey::CertSet::Rsa1024);
    auto sign = labelContext("store", "LAB_USERCERT_SIG", 7);
    auto enc = labelContext("store", "LAB_USERCERT_ENC", 8);
    ASSERT_EQ(AU_RegisterCert(sign.get(), 2, wide(u"s"), wide(kProvider)), AU_OK);
    // Cut every entry of the store in half.
    for (const auto& entry : std::filesystem::directory_iterator(root_.file("stores/user/MY"))) {
        // Only files ending in .entry are cut, so the rest of the store's folder stays intact.
        if (entry.path().extension() != ".entry") continue;
        auto bytes = plat::readWholeFile(entry.path().string());
        ASSERT_TRUE(bytes);
        // Keeping half of each entry's bytes makes it unreadable, and enumerate then skips it.
        ASSERT_TRUE(plat::writeFileAtomic(entry.path().string(), bytes->substr(0, bytes->size() / 2)));
    }
    EXPECT_TRUE(myStore().empty()) << "the damaged entry is passed over";
    // Registration still succeeds with the damaged file present, and its new entry is the only one
    // listed.
    EXPECT_EQ(AU_RegisterCert(enc.get(), 1, wide(u"e"), wide(kProvider)), AU_OK);
    ASSERT_EQ(myStore().size(), 1u);
    EXPECT_EQ(myStore()[0].cert->sha1(), enc->sha1());
    // Either answer is accepted here, since the damaged signing entry may or may not still be
    // found for removal.
    int removed = AU_UnRegisterCert(sign.get(), "MY");
    EXPECT_TRUE(removed == AU_OK || removed == AU_ERR_NOT_IN_STORE) << removed;
    EXPECT_EQ(AU_UnRegisterCert(enc.get(), "MY"), AU_OK);
}

TEST_F(ZelkUtilTest, FriendlyNamesKeepCharactersOutsideTheBasicPlane) {
    makeKey("wide", vkey::CertSet::Rsa1024);
    auto sign = labelContext("wide", "LAB_USERCERT_SIG", 7);
    const std::u16string name = u"𠀀名\xD800x";  // a surrogate pair, then a lone high surrogate
    ASSERT_EQ(AU_RegisterCert(sign.get(), 2, wide(name), wide(kProvider)), AU_OK);
    auto stored = myStore();
    ASSERT_EQ(stored.size(), 1u);
    // The pair comes back as one supplementary character. The lone high surrogate becomes U+FFFD,
    // which is EF BF BD in UTF-8.
    EXPECT_EQ(stored[0].friendlyName.value_or(""), "𠀀名\xEF\xBF\xBDx");
}

TEST_F(ZelkUtilTest, RegistrationAfterThePullAnswersRemoved) {
    auto enc = [&] {
        makeKey("gone", vkey::CertSet::Rsa1024);
        return labelContext("gone", "LAB_USERCERT_ENC", 8);
    }();
    EXPECT_NE(acquire(), nullptr);
    // After the unplug, registration answers AU_ERR_DEVICE_REMOVED even though a block from before
    // the pull is still held.
    ASSERT_TRUE(vkey::unplugKey("gone"));
    EXPECT_EQ(AU_RegisterCert(enc.get(), 1, wide(u"x"), wide(kProvider)), AU_ERR_DEVICE_REMOVED);
    // Releasing here and clearing held_ stops TearDown from releasing these blocks a second time.
    for (auto* block : held_) AU_ReleaseDevice(block);
    held_.clear();
    EXPECT_EQ(AU_RegisterCert(enc.get(), 1, wide(u"x"), wide(kProvider)), AU_ERR_DEVICE_REMOVED) << "no key at all";
    EXPECT_TRUE(myStore().empty());
}

TEST_F(ZelkUtilTest, InjectedFaultsReachEveryNamedCall) {
    makeKey("faults", vkey::CertSet::Rsa1024);
    auto sign = labelContext("faults", "LAB_USERCERT_SIG", 7);
    char area[512];
    // Each case names the library call whose fault entry is set, and the call that should report
    // it.
    struct Case {
        const char* call;
        std::function<int()> run;
    } cases[] = {
        {"AU_GetCertSubject", [&] { return AU_GetCertSubject(sign.get(), area, sizeof area); }},
        {"AU_GetCertIssuer", [&] { return AU_GetCertIssuer(sign.get(), area, sizeof area); }},
        {"AU_RegisterCert", [&] { return AU_RegisterCert(sign.get(), 2, wide(u"f"), wide(kProvider)); }},
        {"AU_UnRegisterCert", [&] { return AU_UnRegisterCert(sign.get(), "MY"); }},
    };
    for (auto& c : cases) {
        // The fault is set again before each case. As in the acquire test, it is spent by the one
        // call, so earlier cases do not change later ones.
        editImage("faults", [&](vkey::KeyImage& img) { img.faults[c.call] = {-31, 0, 1}; });
        EXPECT_EQ(c.run(), -31) << c.call;
    }
}

TEST_F(ZelkUtilTest, BlocksAcquiredOnManyThreadsAreDistinctAndReleasedAnywhere) {
    makeKey("busy", vkey::CertSet::None);
    constexpr int kThreads = 4, kEach = 10;
    std::atomic<int> failures{0};
    std::mutex m;
    std::vector<AU_DEVICE_INFO*> all;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                AU_DEVICE_INFO* block = nullptr;
                // Because of the short-circuit ||, keyName is read only when acquire returned
                // AU_OK. A failed call still pushes its block, possibly null, into all.
                if (AU_AcquireDevice(&block) != AU_OK || std::string(block->keyName) != "busy") ++failures;
                // The lock guards only the shared vector; failures is atomic and needs no lock.
                std::lock_guard<std::mutex> lock(m);
                all.push_back(block);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    // The set holds 4 × 10 = 40 pointers only if every call handed out a block of its own.
    EXPECT_EQ(std::set<AU_DEVICE_INFO*>(all.begin(), all.end()).size(), static_cast<size_t>(kThreads * kEach));
    // All blocks are released on the main thread, not the thread that acquired them. The second
    // loop shows that a released block is no longer recognised.
    for (auto* block : all) EXPECT_EQ(AU_ReleaseDevice(block), AU_OK);
    for (auto* block : all) EXPECT_EQ(AU_ReleaseDevice(block), AU_ERR_PARAMETER) << "released twice";
}

}  // namespace
}  // namespace vendortest
