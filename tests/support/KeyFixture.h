#pragma once
// A fresh system root with virtual keys made on the spot under the demo issuing CA.
#include <gtest/gtest.h>

#include <string>

#include "TempSysRoot.h"
#include "keyimage/KeyFactory.h"
#include "keyimage/KeyImage.h"

namespace zelktest {

// The demo issuing CA, as zelk-sys key create uses it.
const vkey::Issuer& testIssuer();

class KeyFixture : public ::testing::Test {
protected:
    // Creates and plugs a key; fails the test when it cannot.
    void makeKey(const vkey::KeyRequest& request, bool plug = true);
    void makeKey(const std::string& name, vkey::CertSet certs = vkey::CertSet::Rsa2048);
    // Changes the image under its lock.
    template <typename Fn>
    void editImage(const std::string& name, Fn fn) {
        vkey::ImageLock lock(name);
        vkey::KeyImage image;
        ASSERT_EQ(vkey::loadImage(name, image), vkey::LoadResult::Ok);
        fn(image);
        ASSERT_TRUE(vkey::saveImage(image));
    }
    vkey::KeyImage image(const std::string& name);

    zelktest::TempSysRoot root_;
};

}  // namespace zelktest
