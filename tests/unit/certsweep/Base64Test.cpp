/*
 * Tests certsweep's base64Decode in three ways: a table of strict-format cases, every OpenSSL
 * encoding of random bytes, and an embedded NUL. The decoder returns 0 and fills the output on
 * success. It returns kBase64Error for empty text, lengths that are not a multiple of 4, and
 * padding anywhere but the end of the last quartet. Whitespace, line breaks, the URL-safe alphabet
 * and non-ASCII bytes are errors too.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "Base64.h"
#include "SweepConstants.h"

using certsweep::base64Decode;
using certsweep::kBase64Error;

namespace {

// rc is the expected return. bytes is checked only when rc is 0.
struct Case {
    const char* text;
    int rc;
    std::string bytes;
};

TEST(Base64, DecodesOnlyStrictStandardBase64) {
    const Case cases[] = {
        {"TWFu", 0, "Man"},
        {"TWE=", 0, "Ma"},
        {"TQ==", 0, "M"},
        {"TWFuTWFu", 0, "ManMan"},
        {"+/+/", 0, "\xfb\xff\xbf"},
        {"AAAA", 0, std::string(3, '\0')},
        {"", kBase64Error, ""},
        {"TQ=", kBase64Error, ""},       // shorter than a quartet
        {"TWFuT", kBase64Error, ""},     // not a multiple of 4
        {"TQ==TWFu", kBase64Error, ""},  // padding before the last quartet
        {"TWF=TWFu", kBase64Error, ""},
        {"T=E=", kBase64Error, ""},  // "=" inside the last quartet
        {"TQ=u", kBase64Error, ""},
        {"T===", kBase64Error, ""},
        {"====", kBase64Error, ""},
        {"TW u", kBase64Error, ""},  // whitespace
        {"TWFu\nTWFu", kBase64Error, ""},
        {"TWF\n", kBase64Error, ""},
        {"TW-_", kBase64Error, ""},  // URL-safe alphabet
        {"TW\xc3\xa9", kBase64Error, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(base64Decode(c.text, out), c.rc) << '"' << c.text << '"';
        if (c.rc == 0) {
            EXPECT_EQ(out, c.bytes) << '"' << c.text << '"';
        }
    }
}

TEST(Base64, AcceptsEveryEncodingOfRandomBytes) {
    // The fixed seed makes the bytes repeatable. Lengths 1 to 63 cover every remainder mod 3, and
    // so zero, one and two padding characters.
    std::mt19937 rng(7);
    for (size_t len = 1; len < 64; ++len) {
        std::string bytes(len, '\0');
        for (char& b : bytes) b = static_cast<char>(rng());
        // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, plus a
        // terminating NUL, hence the +1. For example, length 4 gives 8 characters and the NUL. Its
        // return value excludes the NUL and is used to trim the string.
        std::string text(4 * ((len + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(len));
        text.resize(static_cast<size_t>(n));
        std::string out;
        ASSERT_EQ(base64Decode(text, out), 0) << text;
        EXPECT_EQ(out, bytes);
    }
}

TEST(Base64, NulByteInsideTextIsRejected) {
    std::string out;
    // The length comes from the std::string, so the NUL at index 2 is inside the text. It must be
    // rejected like any byte outside the alphabet.
    EXPECT_EQ(base64Decode(std::string("TW\0u", 4), out), kBase64Error);
}

}  // namespace
