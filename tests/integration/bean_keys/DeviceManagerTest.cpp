// The device manager on virtual keys: step statuses, the Device it builds, the certificates it reads and
// names, and the failures the key libraries report.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <thread>

#include "DeviceManagerFixture.h"
#include "bean/CertKinds.h"
#include "bean/DeviceSteps.h"
#include "keyimage/UsbPorts.h"
#include "plat/text.h"
#include "tessel/XException.h"

namespace beankeys {
namespace {

using namespace bean;

TEST_F(DeviceManagerFixture, StatusesFollowTheKeyInAndOut) {
    EXPECT_TRUE(loadRun());
    // With no key plugged, the first run reports no key and builds no device.
    EXPECT_EQ(kLoadNoKey, task_.stepStatus(kStepLoadDevice));
    EXPECT_FALSE(task_.currentDevice());

    makeKey("A", vkey::CertSet::Rsa1024);
    EXPECT_TRUE(loadRun());
    EXPECT_EQ(kLoadNewKey, task_.stepStatus(kStepLoadDevice));
    const DevicePtr first = task_.currentDevice();
    ASSERT_TRUE(first);
    EXPECT_EQ(image("A").keyId, first->keyId());
    // The run marks the new device as loaded with setLoaded(1).
    EXPECT_EQ(1, first->loaded());
    const std::vector<CertPtr> certs = first->certs();
    // The Rsa1024 set registers two certificates into the personal store.
    EXPECT_EQ(2u, myStore().size());

    // Seen again: nothing is read or registered anew; the objects stay.
    EXPECT_TRUE(loadRun());
    // The second run on the same key takes neither branch in loadRun.
    EXPECT_EQ(kLoadSameKey, task_.stepStatus(kStepLoadDevice));
    EXPECT_EQ(first, task_.currentDevice());
    // Comparing vectors of CertPtr compares the pointers, so this demands the very same
    // certificate objects, not equal copies.
    EXPECT_EQ(certs, task_.currentDevice()->certs());
    EXPECT_EQ(2u, myStore().size());

    ASSERT_TRUE(vkey::unplugKey("A"));
    EXPECT_TRUE(loadRun());
    // Removal clears the device and unregisters both certificates in the same run.
    EXPECT_EQ(kLoadKeyRemoved, task_.stepStatus(kStepLoadDevice));
    EXPECT_FALSE(task_.currentDevice());
    EXPECT_TRUE(myStore().empty());
    EXPECT_EQ(kStepOk, task_.stepStatus(kStepUnregister));
    // A window may still hold the old key's certificates.
    EXPECT_TRUE(certs[0]->context());

    // After a removal, a further run with the port still empty reports no key rather than removed
    // again.
    EXPECT_TRUE(loadRun());
    EXPECT_EQ(kLoadNoKey, task_.stepStatus(kStepLoadDevice));
}

// Unregistering and resetting by hand makes the manager forget the key. The still-plugged key is
// then taken for new and gets a fresh Device object and fresh registrations.
TEST_F(DeviceManagerFixture, ReloadOfTheSameKeyReadsItAgain) {
    makeKey("A", vkey::CertSet::Rsa2048);
    ASSERT_TRUE(loadRun());
    const DevicePtr first = task_.currentDevice();
    task_.unregisterCertificates();
    task_.resetDevice();
    EXPECT_TRUE(myStore().empty());
    ASSERT_TRUE(loadRun());
    EXPECT_EQ(kLoadNewKey, task_.stepStatus(kStepLoadDevice));
    EXPECT_NE(first, task_.currentDevice());
    EXPECT_EQ(2u, myStore().size());
}

// A is unplugged and B plugged between two runs, so no run ever sees an empty port. The run that
// finds B has to clear A's registrations itself.
TEST_F(DeviceManagerFixture, KeyAReplacedByKeyBWithoutANoKeyStep) {
    makeKey("A", vkey::CertSet::Rsa1024, "Alice", "SFAAAA");
    ASSERT_TRUE(loadRun());
    // The trust identifier given when the key was made is what the task reports once the key is
    // loaded.
    EXPECT_EQ("SFAAAA", task_.trustId());
    ASSERT_EQ(2u, myStore().size());

    ASSERT_TRUE(vkey::unplugKey("A"));
    makeKey("B", vkey::CertSet::Rsa2048, "Bob", "SFBBBB");
    ASSERT_TRUE(loadRun());
    EXPECT_EQ(kLoadNewKey, task_.stepStatus(kStepLoadDevice));
    EXPECT_EQ(image("B").keyId, task_.currentDevice()->keyId());
    // A's registrations went before B's came.
    EXPECT_EQ((std::vector<std::string>{"Bob(签名证书-2048)", "Bob(加密证书-2048)"}), myFriendlyNames());
    // The trust identifier is the current key's.
    EXPECT_EQ("SFBBBB", task_.trustId());

    ASSERT_TRUE(vkey::unplugKey("B"));
    ASSERT_TRUE(loadRun());
    // With no key the trust identifier returns to empty.
    EXPECT_EQ("", task_.trustId());
}

// Every case reuses the key name K. The unplug and load run at the end of each case leave the
// store empty for the next one.
TEST_F(DeviceManagerFixture, RegistrationNamesAndOrder) {
    struct Case {
        vkey::CertSet set;
        std::vector<int> kinds;
        std::vector<std::string> names;
    } cases[] = {
        {vkey::CertSet::Rsa1024, {kKindSignRsa1024, kKindEncRsa1024}, {"张三(签名证书-1024)", "张三(加密证书-1024)"}},
        {vkey::CertSet::Rsa2048, {kKindSignRsa2048, kKindEncRsa2048}, {"张三(签名证书-2048)", "张三(加密证书-2048)"}},
    };
    for (const auto& c : cases) {
        makeKey("K", c.set, "张三");
        ASSERT_TRUE(loadRun());
        // Kinds come in reading order, signing before encryption.
        EXPECT_EQ(c.kinds, kinds());
        EXPECT_EQ(kStepOk, task_.stepStatus(kStepRegister));
        // Friendly names are the common name followed by the certificate's role and key size, in
        // store order.
        EXPECT_EQ(c.names, myFriendlyNames());
        const auto store = myStore();
        ASSERT_EQ(2u, store.size());
        for (const auto& entry : store) {
            ASSERT_TRUE(entry.keyProv);
            // Each registration links its certificate to a private key under the vendor provider.
            EXPECT_EQ(plat::kVendorProviderName, entry.keyProv->providerName);
        }
        // The first store entry is the signing certificate, so its key link names the signing
        // container.
        EXPECT_EQ("LAB_USERCERT_SIG", store[0].keyProv->container);
        ASSERT_TRUE(vkey::unplugKey("K"));
        ASSERT_TRUE(loadRun());
        EXPECT_TRUE(myStore().empty());
    }
}

TEST_F(DeviceManagerFixture, NamesTrustIdentifierAndSerialAreFilled) {
    makeKey("K", vkey::CertSet::Rsa2048, "李四", "SF0123456789");
    ASSERT_TRUE(loadRun());
    // kStepFillNames reports success only when every certificate was named.
    EXPECT_EQ(kStepOk, task_.stepStatus(kStepFillNames));
    const DevicePtr device = task_.currentDevice();
    for (const auto& cert : device->certs()) {
        // The manager holds names in GBK, so the UTF-8 test name is converted before comparing.
        EXPECT_EQ(plat::utf8ToGbk("李四"), cert->subjectCN());
        char issuerCn[256] = {};
        // Every test certificate is issued by testIssuer, so the issuer CN expected is that
        // issuer's own subject CN.
        X509_NAME_get_text_by_NID(X509_get_subject_name(zelktest::testIssuer().cert()), NID_commonName, issuerCn,
                                  sizeof issuerCn);
        EXPECT_EQ(plat::utf8ToGbk(issuerCn), cert->issuerCN());
        EXPECT_EQ("SF0123456789", cert->trustId());
        // The serial is rendered the same way the expectation assumes: the certificate's ASN.1
        // integer turned into a BIGNUM, then into the upper-case hex string of BN_bn2hex.
        BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert->context()->x509()), nullptr);
        char* hex = BN_bn2hex(serial);
        EXPECT_EQ(hex, cert->certInfo3());
        OPENSSL_free(hex);
        BN_free(serial);
        // The issued certificates are within their validity period at test time, so each reads as
        // valid.
        EXPECT_EQ(kValidityValid, cert->status());
        EXPECT_FALSE(cert->derBase64().empty());
    }
    EXPECT_EQ("SF0123456789", task_.trustId());
}

TEST_F(DeviceManagerFixture, MediumIdentifierAndDisplayName) {
    // Worked cases. "Plain" writes ZK0001, a NUL, then "rest"; the identifier stops at the NUL,
    // giving ZK0001 and "Plain [ZK0001]". "NoSn" has no identifier file, reads NO_SN, and its
    // display name drops the brackets. "Zeros" gives an empty identifier that is still shown in
    // brackets. Type 15 also reads NO_SN.
    struct Case {
        const char* name;
        int deviceType;
        std::string userData;  // written to the medium identifier file; empty: as the key was made
        bool noMediumId;
        std::string mediumId;
        std::string displayName;
    } cases[] = {
        {"Plain", 1, std::string("ZK0001\0rest", 11), false, "ZK0001", "Plain [ZK0001]"},
        {"NoSn", 1, "", true, "NO_SN", "NoSn"},
        {"Zeros", 1, std::string(1024, '\0'), false, "", "Zeros []"},
        {"Type15", 15, "", false, "NO_SN", "Type15"},
    };
    for (const auto& c : cases) {
        vkey::KeyRequest request;
        request.name = c.name;
        request.deviceType = c.deviceType;
        request.noMediumId = c.noMediumId;
        request.certs = vkey::CertSet::None;
        KeyFixture::makeKey(request);
        if (!c.userData.empty()) {
            std::string file = c.userData;
            // Each written file is padded to 1024 bytes, so the cases differ only in the bytes
            // before the padding.
            file.resize(1024, '\0');
            ASSERT_TRUE(vkey::writeUserData(c.name, 0xFFEA, file));
        }
        // A key of type 15 has no medium identifier file: reading one would fail.
        if (c.deviceType == 15) fault(c.name, "ZELK_ReadUsrDataFile", -103);
        // Each case unplugs its key at the end, so every case starts from an empty port and loads
        // as new.
        ASSERT_TRUE(loadRun()) << c.name;
        EXPECT_EQ(kLoadNewKey, task_.stepStatus(kStepLoadDevice)) << c.name;
        const DevicePtr device = task_.currentDevice();
        ASSERT_TRUE(device) << c.name;
        EXPECT_EQ(c.deviceType, device->devType());
        EXPECT_EQ(c.mediumId, device->mediumId()) << c.name;
        EXPECT_EQ(c.displayName, device->displayName()) << c.name;
        ASSERT_TRUE(vkey::unplugKey(c.name));
    }
}

// A is loaded and registered first. Then B replaces it while B's first medium identifier read is
// made to fail.
TEST_F(DeviceManagerFixture, UnreadableMediumIdentifierLeavesNoHalfMadeDevice) {
    makeKey("A", vkey::CertSet::Rsa1024);
    ASSERT_TRUE(loadRun());
    ASSERT_TRUE(vkey::unplugKey("A"));
    makeKey("B", vkey::CertSet::Rsa1024);
    // times is 1, so only the first read fails and the later loadRun succeeds on the same key.
    fault("B", "ZELK_ReadUsrDataFile", -107, 1);

    // loadDevice is called directly rather than through loadRun so the throw can be checked.
    // releaseDevice is then called by hand, as loadRun would otherwise do.
    EXPECT_THROW(task_.loadDevice(), XException);
    task_.releaseDevice();
    // The failed step leaves no device behind: the old one is dropped and the new one was never
    // published.
    EXPECT_EQ(kStepFailed, task_.stepStatus(kStepLoadDevice));
    EXPECT_FALSE(task_.currentDevice());
    EXPECT_TRUE(myStore().empty());  // A's registrations went with A

    // The next load takes the key for a new one and reads it.
    ASSERT_TRUE(loadRun());
    // Because the failed attempt kept nothing, the same key B is still treated as new.
    EXPECT_EQ(kLoadNewKey, task_.stepStatus(kStepLoadDevice));
    EXPECT_EQ(image("B").keyId, task_.currentDevice()->keyId());
    EXPECT_EQ(2u, myStore().size());
}

TEST_F(DeviceManagerFixture, AcquireResults) {
    makeKey("A", vkey::CertSet::Rsa1024);
    ASSERT_TRUE(loadRun());
    const DevicePtr device = task_.currentDevice();

    // -14: the library asks for no change.
    fault("A", "AU_AcquireDevice", -14, 1);
    EXPECT_TRUE(loadRun());
    // Even with this result the step reports a new key, yet the existing Device object is kept.
    EXPECT_EQ(kLoadNewKey, task_.stepStatus(kStepLoadDevice));
    EXPECT_EQ(device, task_.currentDevice());

    // Another code is a failure, raised to the caller; after it an absent key reads as "no key".
    fault("A", "AU_AcquireDevice", -107, 1);
    EXPECT_THROW(task_.loadDevice(), XException);
    // The failure marks the load step as failed in addition to raising.
    EXPECT_EQ(kStepFailed, task_.stepStatus(kStepLoadDevice));
    ASSERT_TRUE(vkey::unplugKey("A"));
    EXPECT_TRUE(loadRun());
    // After a failed load, a later run on an empty port reports no key, not a removal.
    EXPECT_EQ(kLoadNoKey, task_.stepStatus(kStepLoadDevice));
}

TEST_F(DeviceManagerFixture, Sm2MainPairDecidesTheKindAndSkipsTheSecondPair) {
    makeKey("S", vkey::CertSet::Sm2);
    // Certificates under the second pair's labels would show up as two more.
    vkey::CertRequest extra;
    extra.notBefore = 1700000000;
    extra.notAfter = 1900000000;
    // The extra certificates go under the second pair's labels on the SM2 key.
    ASSERT_TRUE(vkey::writeLabel("S", "LAB_USERCERT_SIG", 47, vkey::issueCertificate(extra, zelktest::testIssuer())));
    ASSERT_TRUE(vkey::writeLabel("S", "LAB_USERCERT_ENC", 48, vkey::issueCertificate(extra, zelktest::testIssuer())));
    ASSERT_TRUE(loadRun());
    // Only the main pair's two SM2 kinds are read; the certificates written above are not.
    EXPECT_EQ((std::vector<int>{kKindSignSm2, kKindEncSm2}), kinds());
    // Skipping the second pair does not count as a read failure.
    EXPECT_EQ(kStepOk, task_.stepStatus(kStepReadCertificates));
}

TEST_F(DeviceManagerFixture, Sm2KeysRegisterNothing) {
    // A first key whose registration fails leaves step 4 at 1; the SM2 keys after it do not touch it.
    makeKey("R", vkey::CertSet::Rsa1024);
    // This RSA key runs before the loop, so any kStepFailed seen in the loop is this key's
    // leftover status.
    fault("R", "AU_RegisterCert", -110);
    ASSERT_TRUE(loadRun());
    EXPECT_EQ(kStepFailed, task_.stepStatus(kStepRegister));
    ASSERT_TRUE(vkey::unplugKey("R"));

    struct Case {
        const char* name;
        vkey::CertSet set;
        std::vector<int> kinds;
    } cases[] = {{"S", vkey::CertSet::Sm2, {kKindSignSm2, kKindEncSm2}},
                 {"M", vkey::CertSet::Rsa2048AndSm2, {kKindSignRsa2048, kKindEncRsa2048, kKindSignSm2, kKindEncSm2}}};
    for (const auto& c : cases) {
        makeKey(c.name, c.set);
        ASSERT_TRUE(loadRun());
        EXPECT_EQ(c.kinds, kinds()) << c.name;
        // SM2 certificates add nothing to the store, even when the key also holds an RSA pair. The
        // register step keeps the value the earlier key left.
        EXPECT_TRUE(myStore().empty()) << c.name;
        EXPECT_EQ(kStepFailed, task_.stepStatus(kStepRegister)) << c.name;
        // Taking out what was never registered fails and is only logged.
        ASSERT_TRUE(vkey::unplugKey(c.name));
        ASSERT_TRUE(loadRun());
        EXPECT_EQ(kStepFailed, task_.stepStatus(kStepUnregister)) << c.name;
    }
}

TEST_F(DeviceManagerFixture, ReadFailures) {
    // No label can be read: nothing to name or register.
    makeKey("K", vkey::CertSet::Rsa2048);
    fault("K", "ZELK_ReadLabel", -107);
    ASSERT_TRUE(loadRun());
    // With no label readable, the read step fails and the run still returns true, since nothing
    // raised.
    EXPECT_EQ(kStepFailed, task_.stepStatus(kStepReadCertificates));
    EXPECT_TRUE(kinds().empty());
    EXPECT_TRUE(myStore().empty());
    ASSERT_TRUE(vkey::unplugKey("K"));
    // The unplug and load run clear K, so L starts from an empty port.
    ASSERT_TRUE(loadRun());

    // Only the signing label fails: the encryption certificate is still read and registered, and the second
    // pair's missing labels do not turn the step into a failure.
    makeKey("L", vkey::CertSet::Rsa2048, "Lee");
    // times is 1, so only the first label read, the signing one, fails.
    fault("L", "ZELK_ReadLabel", -107, 1);
    ASSERT_TRUE(loadRun());
    EXPECT_EQ(kStepOk, task_.stepStatus(kStepReadCertificates));
    // Only the encryption certificate reaches the device, and only it is registered.
    EXPECT_EQ(std::vector<int>{kKindEncRsa2048}, kinds());
    EXPECT_EQ(std::vector<std::string>{"Lee(加密证书-2048)"}, myFriendlyNames());
}

TEST_F(DeviceManagerFixture, UnparsableCertificateStaysWithoutContext) {
    makeKey("K", vkey::CertSet::Rsa1024);
    // 600 bytes of 'x' replace the signing label's content, so it cannot be parsed as a
    // certificate.
    ASSERT_TRUE(vkey::writeLabel("K", "LAB_USERCERT_SIG", 7, std::string(600, 'x')));
    ASSERT_TRUE(loadRun());
    const DevicePtr device = task_.currentDevice();
    ASSERT_EQ(2u, device->certs().size());
    // The signing certificate is read first, so it sits at index 0.
    const CertPtr broken = device->certs()[0];
    EXPECT_FALSE(broken->context());
    // A certificate without a context has no validity to check and reads as unknown.
    EXPECT_EQ(kValidityUnknown, broken->status());
    // It cannot be named or registered; the good one is, and the failure is reported.
    EXPECT_TRUE(broken->subjectCN().empty());
    // Only the parsable encryption certificate is registered.
    EXPECT_EQ(1u, myStore().size());
    // One failed registration marks the whole step failed.
    EXPECT_EQ(kStepFailed, task_.stepStatus(kStepRegister));
}

TEST_F(DeviceManagerFixture, IssuerNameFailureForOneCertificate) {
    makeKey("K", vkey::CertSet::Rsa2048, "Wu", "SF42");
    // times is 1, so only the first certificate handled, the signing one, loses its issuer.
    fault("K", "AU_GetCertIssuer", -107, 1);
    ASSERT_TRUE(loadRun());
    const DevicePtr device = task_.currentDevice();
    const CertPtr signing = device->findCert(kKindSignRsa2048);
    const CertPtr encryption = device->findCert(kKindEncRsa2048);
    EXPECT_EQ("Wu", signing->subjectCN());
    EXPECT_EQ("", signing->issuerCN());
    // The issuer failure also leaves this certificate's trust identifier and serial empty, while
    // its subject CN is still filled.
    EXPECT_EQ("", signing->trustId());
    EXPECT_EQ("", signing->certInfo3());
    EXPECT_EQ("SF42", encryption->trustId());
    // The encryption certificate is filled in full.
    EXPECT_FALSE(encryption->certInfo3().empty());
    EXPECT_EQ(kStepOk, task_.stepStatus(kStepFillNames));  // the last certificate handled
    // The task's trust identifier comes from a certificate that was filled in full.
    EXPECT_EQ("SF42", task_.trustId());
}

TEST_F(DeviceManagerFixture, OneRegistrationFailureIsReportedAndTheOthersAreStillMade) {
    makeKey("K", vkey::CertSet::Rsa1024, "Zhao");
    fault("K", "AU_RegisterCert", -110, 1);
    // Standard output is captured around the run so the logged call name and code can be checked.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loadRun());
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::vector<std::string>{"Zhao(加密证书-1024)"}, myFriendlyNames());
    // One failed registration marks the step failed while the other registration stays in the
    // store.
    EXPECT_EQ(kStepFailed, task_.stepStatus(kStepRegister));
    EXPECT_NE(std::string::npos, console.find("[zelk_util][]==> AU_RegisterCert Code:-110")) << console;
}

TEST_F(DeviceManagerFixture, RegistrationGoesOnWhenTheSigningContainerCannotBeOpened) {
    makeKey("K", vkey::CertSet::Rsa1024, "Sun");
    // The key's containers are renamed, so none has the name the signing certificate expects.
    editImage("K", [](vkey::KeyImage& img) { img.containers = {"OTHER_SIG", "OTHER_ENC"}; });
    ASSERT_TRUE(loadRun());
    EXPECT_EQ((std::vector<std::string>{"Sun(签名证书-1024)", "Sun(加密证书-1024)"}), myFriendlyNames());
    // The registration links the container the key actually holds.
    EXPECT_EQ("OTHER_SIG", myStore()[0].keyProv->container);
    // Failing to open the expected container does not fail the register step.
    EXPECT_EQ(kStepOk, task_.stepStatus(kStepRegister));
}

TEST_F(DeviceManagerFixture, RegistrationWithoutTheProviderStillRegisters) {
    // The provider is marked absent before the key is made, so the very first load runs without
    // it.
    task_.setProviderPresent(false);
    makeKey("K", vkey::CertSet::Rsa1024, "Qian");
    ASSERT_TRUE(loadRun());
    // Marking the provider absent changes neither the names nor the step result.
    EXPECT_EQ((std::vector<std::string>{"Qian(签名证书-1024)", "Qian(加密证书-1024)"}), myFriendlyNames());
    EXPECT_EQ(kStepOk, task_.stepStatus(kStepRegister));
}

}  // namespace
}  // namespace beankeys

namespace beankeys {
namespace {

// The GUI thread may look at the manager while a load replaces its device: it sees no device or a whole one,
// never one whose names are still being read, and only whole trust identifiers.
TEST_F(DeviceManagerFixture, ReadersDuringALoadSeeWholeValues) {
    vkey::KeyRequest request;
    request.name = "A";
    request.certs = vkey::CertSet::Rsa1024;
    request.mediumId = "ZK77";
    request.trustId = "SFAAAA";
    KeyFixture::makeKey(request, false);
    std::atomic<bool> done{false};
    // Ten rounds of plug, load, unplug and load run on a second thread while this thread keeps
    // polling the task.
    std::thread loader([&] {
        for (int i = 0; i < 10; ++i) {
            // The loader plugs the key itself at the start of each round.
            vkey::plugKey("A");
            loadRun();
            vkey::unplugKey("A");
            loadRun();
        }
        done = true;
    });
    int seen = 0;
    while (!done) {
        if (DevicePtr device = task_.currentDevice()) {
            ++seen;
            // Any device seen must already carry both its display name and its medium identifier.
            EXPECT_EQ("A [ZK77]", device->displayName());
            EXPECT_EQ("ZK77", device->mediumId());
        }
        const std::string id = task_.trustId();
        // The trust identifier is either empty or the key's full value, never a partial string.
        EXPECT_TRUE(id.empty() || id == "SFAAAA") << id;
    }
    loader.join();
    // Every round ends with an unplug and a load, so no device remains once the loader has
    // finished.
    EXPECT_FALSE(task_.currentDevice());
    // The count is recorded rather than asserted: how many polls catch a device depends on timing,
    // and zero is possible.
    RecordProperty("devices_seen", seen);
}

}  // namespace
}  // namespace beankeys
