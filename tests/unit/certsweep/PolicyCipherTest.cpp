/*
 * Tests PolicyCipher, the triple-DES cipher for policy files. decrypt accepts only whole 8-byte
 * blocks under a 24-byte key and drops as many trailing bytes as the last plaintext byte names,
 * from 1 to 8, refusing any other value; encrypt always adds such padding. Chosen last bytes are
 * made with encryptBlocks, which adds no padding, so each test sets the final byte exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "PolicyCipher.h"
#include "TestCerts.h"

using certsweep::PolicyCipher;
using zelktest::encryptBlocks;

namespace {

const std::string kKey = "w8k2p5r7c4x9e3n6b1q7h5t2";

// Reads two hex digits per byte; a trailing odd digit is ignored, and stoi throws on non-hex text.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Made block by block with single DES from the key's thirds: c = E(K3, D(K2, E(K1, p))).
TEST(PolicyCipher, DecryptsKnownCiphertextWithTheKeyThirdsInOrder) {
    // 48 hex digits make 24 bytes: three blocks, holding the 20-byte plaintext below plus 4
    // padding bytes.
    const std::string ciphertext = fromHex("fe2a52121235f28892538d45d2cc431406000094c3e23ab1");
    const auto plain = PolicyCipher(kKey).decrypt(ciphertext);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "<script check=\"1\"/>\n");
    // encrypt reproduces these exact bytes, so its padding and block order match what decrypt
    // expects.
    EXPECT_EQ(*PolicyCipher(kKey).encrypt("<script check=\"1\"/>\n"), ciphertext);
}

TEST(PolicyCipher, LastByteSaysHowMuchPaddingToDrop) {
    const std::string body = "ABCDEFGHIJKLMNO";  // 15 bytes: the 16th is the padding count
    struct Case {
        unsigned char last;
        bool accepted;
        size_t plainBytes;
    };
    // Two blocks of 16 bytes: a last byte of 3 keeps 16 - 3 = 13 bytes, 8 keeps only the first
    // block, and 0 or anything above 8 is refused.
    const Case cases[] = {{0, false, 0}, {1, true, 15}, {3, true, 13}, {8, true, 8}, {9, false, 0}, {0xFF, false, 0}};
    for (const Case& c : cases) {
        const auto plain = PolicyCipher(kKey).decrypt(encryptBlocks(kKey, body + static_cast<char>(c.last)));
        ASSERT_EQ(plain.has_value(), c.accepted) << int(c.last);
        if (c.accepted) {
            EXPECT_EQ(*plain, body.substr(0, c.plainBytes)) << int(c.last);
        }
    }
}

TEST(PolicyCipher, PaddingBytesBeforeTheLastAreNotExamined) {
    // A last byte of 4 drops the final four bytes whatever the first three of them hold, leaving
    // the 4-byte text.
    const auto plain = PolicyCipher(kKey).decrypt(encryptBlocks(kKey, std::string("<a/>\x00\x7f\x10\x04", 8)));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "<a/>");
}

TEST(PolicyCipher, WholePaddingBlockLeavesNothing) {
    // Eight bytes each of value 8 make the whole block padding; an empty result still counts as
    // success.
    const auto plain = PolicyCipher(kKey).decrypt(encryptBlocks(kKey, std::string(8, '\x08')));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->empty());
}

TEST(PolicyCipher, RejectsCiphertextThatIsNotWholeBlocks) {
    const std::string blocks = *PolicyCipher(kKey).encrypt("<script check=\"1\"/>");
    // Lengths 0, 1, 7 and 9 and one short of the full ciphertext are all refused; zero has no last
    // byte to read.
    for (size_t len : {size_t(0), size_t(1), size_t(7), size_t(9), blocks.size() - 1}) {
        EXPECT_FALSE(PolicyCipher(kKey).decrypt(blocks.substr(0, len))) << len;
    }
}

TEST(PolicyCipher, ParityBitsOfTheKeyPlayNoPart) {
    const std::string cipher = *PolicyCipher(kKey).encrypt("<script check=\"1\"/>");
    std::string flipped = kKey;
    // The low bit of each DES key byte is a parity bit that DES ignores, so the changed key
    // decrypts the same.
    for (char& c : flipped) c = static_cast<char>(c ^ 0x01);
    const auto plain = PolicyCipher(flipped).decrypt(cipher);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "<script check=\"1\"/>");
}

TEST(PolicyCipher, EncryptPadsToWholeBlocksAndRoundTrips) {
    for (size_t len = 0; len <= 17; ++len) {
        const std::string text(len, 'x');
        const auto cipher = PolicyCipher(kKey).encrypt(text);
        ASSERT_TRUE(cipher);
        // Padding is always 1 to 8 bytes: 0 bytes of text give 8, 7 give 8, 8 give 16 and 17 give
        // 24.
        EXPECT_EQ(cipher->size(), (len / 8 + 1) * 8) << len;
        EXPECT_EQ(*PolicyCipher(kKey).decrypt(*cipher), text) << len;
    }
}

TEST(PolicyCipher, KeyOfWrongLengthDecryptsNothing) {
    const std::string cipher = *PolicyCipher(kKey).encrypt("<script/>");
    // Neither 23 nor 25 bytes is a triple-DES key length, so both keys are refused outright.
    EXPECT_FALSE(PolicyCipher(kKey.substr(0, 23)).decrypt(cipher));
    EXPECT_FALSE(PolicyCipher(kKey + "x").decrypt(cipher));
    EXPECT_FALSE(PolicyCipher("").encrypt("x"));
}

TEST(PolicyCipher, OtherKeyDoesNotYieldThePlaintext) {
    const std::string cipher = *PolicyCipher(kKey).encrypt("<script check=\"1\"/>");
    std::string other = kKey;
    // Byte 20 lies in the key's third 8-byte part. The wrong key may fail the padding check or
    // yield other text, and the test accepts either.
    other[20] = 'z';
    const auto plain = PolicyCipher(other).decrypt(cipher);
    EXPECT_TRUE(!plain || *plain != "<script check=\"1\"/>");
}

}  // namespace
