/*
 * Makes virtual keys for tests under the demo issuing CA, which is loaded once per test process,
 * and reads their images back, checking each step with gtest.
 */
#include "KeyFixture.h"

#include "keyimage/UsbPorts.h"
#include "pki/authority.h"

namespace zelktest {

const vkey::Issuer& testIssuer() {
    // The function-local static loads the CA once. If its bytes do not load, the test records a
    // failure and a throwaway issuer named "Test Issuing CA" is used instead, so later keys can
    // still be made.
    static const vkey::Issuer issuer = [] {
        std::string error;
        auto demo = vkey::Issuer::fromBytes(zelkpki::issuingCaCertPem(), zelkpki::issuingCaKeyPem(), error);
        EXPECT_TRUE(demo) << error;
        return demo ? std::move(*demo) : vkey::Issuer::makeThrowaway("Test Issuing CA");
    }();
    return issuer;
}

void KeyFixture::makeKey(const vkey::KeyRequest& request, bool plug) {
    std::string error;
    // ASSERT returns from this helper only, so the calling test keeps running after a failure
    // unless it checks for one.
    ASSERT_TRUE(vkey::createKey(request, testIssuer(), error)) << error;
    if (plug) {
        ASSERT_TRUE(vkey::plugKey(request.name));
    }
}

void KeyFixture::makeKey(const std::string& name, vkey::CertSet certs) {
    vkey::KeyRequest request;
    request.name = name;
    request.certs = certs;
    makeKey(request);
}

vkey::KeyImage KeyFixture::image(const std::string& name) {
    vkey::KeyImage out;
    EXPECT_EQ(vkey::loadImage(name, out), vkey::LoadResult::Ok);
    return out;
}

}  // namespace zelktest
