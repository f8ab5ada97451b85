// The wrappers of the two key libraries: buffers, label table, key states and every exception they raise.
#include <functional>
#include <optional>

#include "KeyFixture.h"
#include "Raised.h"
#include "bean/zelk_api_cpp.h"
#include "bean/zelk_util_helper.h"
#include "keyimage/UsbPorts.h"
#include "plat/cert.h"
#include "plat/fileutil.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"
#include "zelk_util.h"

namespace vendortest {

using zelktest::KeyFixture;
using zelktest::raised;
using zelktest::testIssuer;

namespace {

// The device type that every DeviceScope in these tests opens.
constexpr int kType = 1;
const std::u16string kProvider = u"ZELK USB Key RSA Full Cryptographic Provider v1.0";

// The message's tail after the date and source fields: "[module][]==> text Code:n\n".
void expectMessage(const XException& e, const std::string& sourceFile, const std::string& module,
                   const std::string& text, int code) {
    // Checks the module and the code, the "[ERR][" prefix, and the source file followed by "[L-".
    // It also checks the exact ending. For example, module zelk_api, text X and code -5 must end
    // in "[zelk_api][]==> X Code:-5\n".
    EXPECT_EQ(e.module(), module);
    EXPECT_EQ(e.code(), code);
    const std::string& m = e.message();
    // rfind from position 0 returns 0 only when the message starts with the prefix.
    EXPECT_EQ(m.rfind("[ERR][", 0), 0u) << m;
    EXPECT_NE(m.find("[\"" + sourceFile + "\"][L-"), std::string::npos) << m;
    std::string tail = "[" + module + "][]==> " + text + " Code:" + std::to_string(code) + "\n";
    // Stops here if the message is shorter than the tail, because the unsigned size subtraction
    // below would wrap.
    ASSERT_GE(m.size(), tail.size());
    EXPECT_EQ(m.substr(m.size() - tail.size()), tail);
}

class KeyWrappersTest : public KeyFixture {
protected:
    // Copies a label's raw bytes from the key image into a new ByteBuffer. The label must exist,
    // since the result is dereferenced.
    tessel::ByteBuffer label(const std::string& key, const char* name, int type) {
        tessel::ByteBuffer der;
        der.assign(*vkey::readLabel(key, name, type));
        return der;
    }
    // Builds a platform certificate context from the DER. The test fails if creation does not
    // return kOk.
    plat::CertContextPtr context(const tessel::ByteBuffer& der) {
        plat::CertContextPtr ctx;
        EXPECT_EQ(plat::CertContext::create(der.view(), ctx), plat::kOk);
        return ctx;
    }
    // Arms the named library call in the key image to fail with code, for the given number of
    // calls.
    void fault(const std::string& key, const char* call, int code, int times = 1) {
        editImage(key, [&](vkey::KeyImage& img) { img.faults[call] = {code, 0, times}; });
    }
};

// Label numbers map to names and types. Numbers 10 to 12 reuse names already in the table but with
// other types.
TEST_F(KeyWrappersTest, LabelTableGivesNamesAndTypes) {
    struct Row {
        int number;
        const char* name;
        int type;
    } rows[] = {{1, "LAB_USERCERT_ENC", 8},
                {2, "LAB_USERCERT_ENC_SN", 3},
                {3, "LAB_USERCERT_SIG", 7},
                {4, "LAB_USERCERT_SIG_SN", 3},
                {5, "CA_CERT", 9},
                {6, "LAB_DISAID", 3},
                {7, "LAB_OPERATORID", 3},
                {10, "LAB_USERCERT_ENC", 5},
                {11, "LAB_USERCERT_ENC", 48},
                {12, "LAB_USERCERT_SIG", 47}};
    for (const auto& r : rows) {
        char name[bean::kLabelNameField];
        int type = bean::kLabelTypePreset;
        GetLableInfo(r.number, name, type);
        EXPECT_STREQ(name, r.name) << r.number;
        EXPECT_EQ(type, r.type) << r.number;
    }
    // Numbers outside the table raise from module "GetLableInfo", with the number itself as the
    // code.
    for (int bad : {0, 8, 9, 13, 100, -1}) {
        auto e = raised([&] {
            char name[bean::kLabelNameField];
            int type = bean::kLabelTypePreset;
            GetLableInfo(bad, name, type);
        });
        if (e) {
            expectMessage(*e, "zelk_api_cpp.cpp", "GetLableInfo", "Lable not exist", bad);
        }
    }
}

TEST_F(KeyWrappersTest, LabelsUpToTheAreaAreReadWholeAndLongerOnesRefused) {
    makeKey("sizes", vkey::CertSet::None);
    DeviceScope scope(kType);
    // Number 3 is LAB_USERCERT_SIG of type 7, matching what is written here. A label of exactly
    // 8192 bytes fills the 8192-byte target.
    ASSERT_TRUE(vkey::writeLabel("sizes", "LAB_USERCERT_SIG", 7, std::string(8192, 'a')));
    tessel::ByteBuffer target(8192);
    zelk_api_cpp::readLabel(3, target);
    EXPECT_EQ(target.view(), std::string(8192, 'a'));

    // 8193 bytes are refused under "sys" with code 0, and both sizes appear in the text. The
    // target keeps its earlier content.
    ASSERT_TRUE(vkey::writeLabel("sizes", "LAB_USERCERT_SIG", 7, std::string(8193, 'b')));
    auto e = raised([&] { zelk_api_cpp::readLabel(3, target); });
    if (e) {
        expectMessage(*e, "zelk_api_cpp.cpp", "sys", "Buffer overflow, buffer size: 8192, write length:8193", 0);
    }
    EXPECT_EQ(target.view(), std::string(8192, 'a')) << "nothing copied";

    ASSERT_TRUE(vkey::writeLabel("sizes", "LAB_USERCERT_SIG", 7, ""));
    zelk_api_cpp::readLabel(3, target);
    EXPECT_EQ(target.view(), std::string(8192, 'a')) << "an empty label leaves the target";

    // Number 12 shares the name but carries type 47, and that read fails with -102.
    e = raised([&] { zelk_api_cpp::readLabel(12, target); });
    if (e) {
        expectMessage(*e, "zelk_api_cpp.cpp", "zelk_api", "ZELK_ReadLabel lbName: LAB_USERCERT_SIG", -102);
    }
    // Number 8 is not in the table, so GetLableInfo raises before any read.
    e = raised([&] { zelk_api_cpp::readLabel(8, target); });
    if (e) {
        EXPECT_EQ(e->module(), "GetLableInfo");
    }
}

TEST_F(KeyWrappersTest, UserDataFileFillsTheTargetOrRefusesAnEmptyOne) {
    vkey::KeyRequest request;
    request.name = "medium";
    request.mediumId = "ZK77";
    request.certs = vkey::CertSet::None;
    makeKey(request);
    fault("medium", "ZELK_ReadUsrDataFile", -5);
    DeviceScope scope(kType);

    // An empty target is refused by requireArea before the library is called, so the armed fault
    // is still present afterwards.
    tessel::ByteBuffer none;
    auto e = raised([&] { zelk_api_cpp::readUserDataFile(0xFFEA, none); });
    if (e) {
        expectMessage(*e, "ByteBuffer.cpp", "tessel_obj", "Buffer is null", 0);
    }
    EXPECT_EQ(image("medium").faults.count("ZELK_ReadUsrDataFile"), 1u) << "the library was not called";

    tessel::ByteBuffer data(1024);
    // The first real call uses up the one armed fault and raises -5. The file type appears in the
    // message as lowercase hex.
    e = raised([&] { zelk_api_cpp::readUserDataFile(0xFFEA, data); });
    if (e) {
        expectMessage(*e, "zelk_api_cpp.cpp", "zelk_api", "ZELK_ReadUsrDataFile filetype:0xffea", -5);
    }

    // The next call succeeds. The length becomes the full capacity of 1024, and the data begins
    // with the medium id as a NUL-terminated string.
    zelk_api_cpp::readUserDataFile(0xFFEA, data);
    EXPECT_EQ(data.length(), 1024u);
    EXPECT_STREQ(reinterpret_cast<const char*>(data.data()), "ZK77");
}

TEST_F(KeyWrappersTest, CertificateInfoIsEmptyOnEveryFailure) {
    makeKey("info", vkey::CertSet::Sm2);
    auto der = label("info", "LAB_USERCERT_SIG", 7);
    // With valid DER, the public-key info comes back as 130 characters, and the serial comes back
    // non-empty.
    EXPECT_EQ(zelk_api_cpp::certificateInfo(der, bean::kCertInfoPublicKey).size(), 130u);
    EXPECT_FALSE(zelk_api_cpp::certificateInfo(der, bean::kCertInfoSerial).empty());
    // certificateInfo answers "" rather than raising: for one armed fault, for bytes that are not
    // a certificate, and for an empty buffer.
    fault("info", "ZELK_GetCertificateInfo", -8);
    EXPECT_EQ(zelk_api_cpp::certificateInfo(der, bean::kCertInfoPublicKey), "");
    tessel::ByteBuffer junk;
    junk.assign("junk");
    EXPECT_EQ(zelk_api_cpp::certificateInfo(junk, bean::kCertInfoPublicKey), "");
    EXPECT_EQ(zelk_api_cpp::certificateInfo(tessel::ByteBuffer(), bean::kCertInfoPublicKey), "");
}

TEST_F(KeyWrappersTest, ExtensionValuesThrowingAndQuiet) {
    vkey::CertRequest request;
    request.trustId = "SF1234567890";
    request.textExtensions = {{"1.2.86.21.1.9", std::string(33, 'L')}, {"1.2.86.21.1.8", std::string(32, 'M')}};
    request.notAfter = 1;
    tessel::ByteBuffer der;
    der.assign(vkey::issueCertificate(request, testIssuer()));

    // The trust id is split between two extensions. Reading 1.2.86.21.1.3 and then 1.2.86.21.1.1
    // rebuilds it whole.
    EXPECT_EQ(zelk_api_cpp::infoByOid(der, "1.2.86.21.1.3") + zelk_api_cpp::infoByOid(der, "1.2.86.21.1.1"),
              "SF1234567890");
    EXPECT_EQ(zelk_api_cpp::infoByOid(der, "1.2.86.21.1.8"), std::string(32, 'M'));
    // A 32-byte value comes back whole. A 33-byte value does not fit the 32-byte area, so the
    // throwing form returns "" for it.
    EXPECT_EQ(zelk_api_cpp::infoByOid(der, "1.2.86.21.1.9"), "") << "longer than the 32-byte area";

    std::string value = "untouched";
    // The quiet form returns -106 for an absent OID without touching value. For the oversized
    // value, it returns 0 and empties value.
    EXPECT_EQ(zelk_api_cpp::infoByOidQuiet(der, "1.2.86.21.1.7", value), -106);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(zelk_api_cpp::infoByOidQuiet(der, "1.2.86.21.1.9", value), 0);
    EXPECT_EQ(value, "");
    auto e = raised([&] { zelk_api_cpp::infoByOid(der, "1.2.86.21.1.7"); });
    if (e) {
        expectMessage(*e, "zelk_api_cpp.cpp", "zelk_api", "ZELK_GetInfoByOID Error!", -106);
    }
}

// The cases share one key with three tries, so their order matters. Wrong old PINs answer 2, then
// 1, then -1. The short new PIN in between answers -303 and uses up no try, since the next wrong
// PIN answers 1.
TEST_F(KeyWrappersTest, ChangePinCarriesTheLibrarysAnswer) {
    vkey::KeyRequest request;
    request.name = "pins";
    request.retries = 3;
    request.certs = vkey::CertSet::None;
    makeKey(request);
    DeviceScope scope(kType);
    struct Case {
        std::string oldPin, newPin;
        int code;
    } cases[] = {{"bad", "abcdef12", 2}, {"12345678", "short", -303}, {"bad", "abcdef12", 1}, {"bad", "abcdef12", -1}};
    for (const auto& c : cases) {
        auto e = raised([&] { zelk_api_cpp::changePin(2, c.oldPin, c.newPin); });
        if (e) {
            expectMessage(*e, "zelk_api_cpp.cpp", "zelk_api", "ZELK_ChangePin loginType: 2", c.code);
        }
    }
}

TEST_F(KeyWrappersTest, ChangePinOnAPulledKeyAnswersRemoved) {
    makeKey("away", vkey::CertSet::None);
    DeviceScope scope(kType);
    // A successful change is written into the key image. Once the key is unplugged, the same
    // wrapper answers -113.
    zelk_api_cpp::changePin(2, "12345678", "abcdef12");
    EXPECT_EQ(image("away").pin, "abcdef12");
    ASSERT_TRUE(vkey::unplugKey("away"));
    auto e = raised([&] { zelk_api_cpp::changePin(2, "abcdef12", "12345678"); });
    if (e) {
        EXPECT_EQ(e->code(), -113);
    }
}

// With no key present, Initialize fails with -113. The armed faults fire one call each:
// SetDeviceType fails first. With that fault used up, the next scope opens and fails on Finalize.
// Note the trailing space in the SetDeviceType text.
TEST_F(KeyWrappersTest, DeviceScopeRaisesForEachFailingStep) {
    auto e = raised([] { DeviceScope scope(kType); });
    if (e) {
        expectMessage(*e, "zelk_api_cpp.cpp", "zelk_api", "ZELK_Initialize", -113);
    }

    makeKey("scoped", vkey::CertSet::None);
    fault("scoped", "ZELK_SetDeviceType", -21);
    e = raised([] { DeviceScope scope(kType); });
    if (e) {
        expectMessage(*e, "zelk_api_cpp.cpp", "zelk_api", "ZELK_SetDeviceType,devType:1 ", -21);
    }

    fault("scoped", "ZELK_Finalize", -22);
    e = raised([] { DeviceScope scope(kType); });
    if (e) {
        expectMessage(*e, "zelk_api_cpp.cpp", "zelk_api", "ZELK_Finalize", -22);
    }
}

// The trace log is opened first, so the suppressed close failure has a place to be written.
TEST_F(KeyWrappersTest, FailingCloseDuringAnotherExceptionKeepsTheFirst) {
    std::string logPath = root_.file("trace.log");
    ASSERT_EQ(tessel::traceLogInit(logPath.c_str(), tessel::kLogStandard, false), tessel::kTraceOk);
    makeKey("unwind", vkey::CertSet::None);
    fault("unwind", "ZELK_Finalize", -23);
    tessel::ByteBuffer target;
    auto e = raised([&] {
        DeviceScope scope(kType);
        // The key has no certificates, so the read raises -102. The scope's close then fails with
        // -23 during unwinding. The caught exception must be the read's, and the close's is found
        // only in the log.
        zelk_api_cpp::readLabel(3, target);  // no label: raises while the scope is open
    });
    // The first exception, not the close's.
    if (e) {
        expectMessage(*e, "zelk_api_cpp.cpp", "zelk_api", "ZELK_ReadLabel lbName: LAB_USERCERT_SIG", -102);
    }
    auto log = plat::readWholeFile(logPath);
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("[zelk_api][]==> ZELK_Finalize Code:-23\n"), std::string::npos) << *log;
    // The empty fault map shows that Finalize was called during unwinding.
    EXPECT_TRUE(image("unwind").faults.empty()) << "the close was tried";
    tessel::traceLogShutdown();
}

TEST_F(KeyWrappersTest, HolderKeyStates) {
    // With no key, acquireDevice answers kKeyStateNone, with a null block and device type -1.
    DeviceHolder holder(true);
    EXPECT_EQ(holder.acquireDevice(), bean::kKeyStateNone);
    EXPECT_EQ(holder.block(), nullptr);
    EXPECT_EQ(holder.devType(), -1);

    vkey::KeyRequest request;
    request.name = "held";
    request.keyId = "HELD-1";
    request.deviceType = 15;
    request.certs = vkey::CertSet::None;
    makeKey(request);
    // Once a key exists, acquiring reports it as present with its device type, id and name.
    EXPECT_EQ(holder.acquireDevice(), bean::kKeyStatePresent);
    EXPECT_EQ(holder.devType(), 15);
    EXPECT_EQ(holder.keyId(), "HELD-1");
    EXPECT_EQ(holder.keyName(), "held");

    const AU_DEVICE_INFO* first = holder.block();
    fault("held", "AU_AcquireDevice", -14);
    // -14 reports no change and keeps the same block.
    EXPECT_EQ(holder.acquireDevice(), bean::kKeyStateNoChange);
    EXPECT_EQ(holder.block(), first) << "-14 changes nothing";

    // -40 raises from "zelk_util" instead.
    fault("held", "AU_AcquireDevice", -40);
    auto e = raised([&] { holder.acquireDevice(); });
    if (e) {
        expectMessage(*e, "zelk_util_helper.cpp", "zelk_util", "AU_AcquireDevice", -40);
    }

    // A successful acquire replaces the block. The old block is then rejected as a parameter,
    // because the holder has already handed it back.
    EXPECT_EQ(holder.acquireDevice(), bean::kKeyStatePresent);
    EXPECT_EQ(AU_ReleaseDevice(const_cast<AU_DEVICE_INFO*>(first)), AU_ERR_PARAMETER)
        << "the replaced block was handed back";
    // Releasing clears the block. Releasing again with no block still answers AU_OK.
    EXPECT_EQ(holder.releaseDevice(), AU_OK);
    EXPECT_EQ(holder.block(), nullptr);
    EXPECT_EQ(holder.releaseDevice(), AU_OK) << "a null block is accepted";
}

TEST_F(KeyWrappersTest, HolderWithTheFlagReleasesOnDestruction) {
    makeKey("destroy", vkey::CertSet::None);
    AU_DEVICE_INFO* block = nullptr;
    {
        // With the flag true, the destructor hands the block back, so a later manual release is
        // rejected. With the flag false, the block is left held and a manual release succeeds.
        DeviceHolder holder(true);
        holder.acquireDevice();
        block = const_cast<AU_DEVICE_INFO*>(holder.block());
    }
    EXPECT_EQ(AU_ReleaseDevice(block), AU_ERR_PARAMETER) << "already handed back";
    {
        DeviceHolder holder(false);
        holder.acquireDevice();
        block = const_cast<AU_DEVICE_INFO*>(holder.block());
    }
    EXPECT_EQ(AU_ReleaseDevice(block), AU_OK) << "still held by the library";
}

TEST_F(KeyWrappersTest, UtilityWrappersRaiseTheirTexts) {
    makeKey("util", vkey::CertSet::Rsa1024);
    DeviceHolder holder(true);
    holder.acquireDevice();
    auto der = label("util", "LAB_USERCERT_SIG", 7);
    auto ctx = context(der);
    // Registering adds the certificate, with the given friendly name, to the current user's MY
    // store. Unregistering removes it again.
    zelk_util_helper::registerCert(ctx.get(), 2, u"util(签名证书-1024)", kProvider);
    plat::CertStore my;
    ASSERT_EQ(plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, my), plat::kOk);
    ASSERT_EQ(my.enumerate().size(), 1u);
    EXPECT_EQ(my.enumerate()[0].friendlyName.value_or(""), "util(签名证书-1024)");
    zelk_util_helper::unregisterCert(ctx.get(), "MY");
    EXPECT_TRUE(my.enumerate().empty());

    struct Case {
        const char* call;
        std::function<void()> run;
    } cases[] = {
        {"AU_GetCertSubject", [&] { zelk_util_helper::certSubject(ctx.get()); }},
        {"AU_GetCertIssuer", [&] { zelk_util_helper::certIssuer(ctx.get()); }},
        {"AU_RegisterCert", [&] { zelk_util_helper::registerCert(ctx.get(), 2, u"x", kProvider); }},
        {"AU_UnRegisterCert", [&] { zelk_util_helper::unregisterCert(ctx.get(), "MY"); }},
    };
    // Each utility call, armed with -50, raises from "zelk_util" with the call's name as the text.
    for (const auto& c : cases) {
        fault("util", c.call, -50);
        auto e = raised(c.run);
        if (e) {
            expectMessage(*e, "zelk_util_helper.cpp", "zelk_util", c.call, -50);
        }
    }
    auto e = raised([&] { zelk_util_helper::unregisterCert(ctx.get(), "MY"); });
    if (e) {
        EXPECT_EQ(e->code(), AU_ERR_NOT_IN_STORE) << "an SM2 key's certificates were never registered";
    }
}

TEST_F(KeyWrappersTest, NamesComeBackAsGbkText) {
    vkey::KeyRequest request;
    request.name = "gbk";
    request.commonName = "王五";
    request.certs = vkey::CertSet::Rsa1024;
    makeKey(request);
    auto ctx = context(label("gbk", "LAB_USERCERT_ENC", 8));
    // Subject and issuer come back as GBK text, with their parts joined by ", " in CN, O, C order.
    EXPECT_EQ(zelk_util_helper::certSubject(ctx.get()),
              "CN=\xCD\xF5\xCE\xE5, O=ZELK\xD1\xDD\xCA\xBE\xB5\xA5\xCE\xBB, C=CN");
    EXPECT_EQ(zelk_util_helper::certIssuer(ctx.get()),
              "CN=ZELK Demo Issuing CA, O=ZELK Demo Authority, L=For demonstration and tests, C=CN");
}

}  // namespace
}  // namespace vendortest
