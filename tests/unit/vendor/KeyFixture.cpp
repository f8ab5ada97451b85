/*
 * Shared helpers for the key tests. They provide one throwaway issuing CA per process, key
 * creation that fails the test with the creator's error text, and loading a key's stored image.
 */
#include "KeyFixture.h"

#include "keyimage/UsbPorts.h"

namespace vendortest {

const vkey::Issuer& testIssuer() {
    // A function-local static, built on first use, so every certificate made in the process
    // verifies against this one issuer.
    static const vkey::Issuer issuer = vkey::Issuer::makeThrowaway("Test Issuing CA");
    return issuer;
}

void KeyFixture::makeKey(const vkey::KeyRequest& request, bool plug) {
    std::string error;
    // A failed ASSERT returns from makeKey only, so the caller keeps running without the key.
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
    // EXPECT rather than ASSERT, so a failed load still returns a default-constructed image.
    EXPECT_EQ(vkey::loadImage(name, out), vkey::LoadResult::Ok);
    return out;
}

}  // namespace vendortest
