#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "IssuerList.h"
#include "SweepConstants.h"

using certsweep::IssuerList;

namespace {

std::string keyId(char fill) {
    return std::string(20, fill);
}
// The two DER forms a 20-byte key identifier is listed in.
std::string subjectKeyIdValue(const std::string& id) {
    return std::string("\x04\x14", 2) + id;
}
std::string authorityKeyIdValue(const std::string& id) {
    return std::string("\x30\x16\x80\x14", 4) + id;
}

TEST(IssuerList, ValueLengthLimits) {
    IssuerList list;
    EXPECT_EQ(list.add(""), certsweep::kAddValueTooShort);
    EXPECT_EQ(list.add("x"), certsweep::kAddValueTooShort);
    EXPECT_EQ(list.add(std::string(60, 'x')), certsweep::kAddValueTooLong);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.add("xy"), 0);
    EXPECT_EQ(list.add(std::string(59, 'x')), 0);
    EXPECT_EQ(list.size(), 2u);
}

TEST(IssuerList, HoldsAtMost2039EntriesInOrder) {
    IssuerList list;
    for (size_t i = 0; i < IssuerList::kMaxEntries; ++i) {
        ASSERT_EQ(list.add(subjectKeyIdValue(std::to_string(i + 100000000000000000ULL) + "00")), 0) << i;
    }
    EXPECT_EQ(list.add(subjectKeyIdValue(keyId('z'))), certsweep::kAddListFull);
    ASSERT_EQ(list.size(), 2039u);
    EXPECT_EQ(list.entries().front(), subjectKeyIdValue("10000000000000000000"));
    EXPECT_FALSE(list.passes(authorityKeyIdValue(keyId('z'))));
    EXPECT_TRUE(list.passes(authorityKeyIdValue(std::to_string(100000000000002038ULL) + "00")));
}

TEST(IssuerList, EmptyListLetsEveryCertificatePass) {
    IssuerList list;
    EXPECT_TRUE(list.passes(std::nullopt));
    EXPECT_TRUE(list.passes(std::string("\x30\x00", 2)));
}

TEST(IssuerList, MatchesOnTheLast20BytesOfValuesLongerThan20) {
    IssuerList list;
    ASSERT_EQ(list.add(subjectKeyIdValue(keyId('a'))), 0);                      // a CA entry, 22 bytes
    ASSERT_EQ(list.add(authorityKeyIdValue(keyId('b'))), 0);                    // a user entry, 24 bytes
    ASSERT_EQ(list.add(std::string("\x04\x12", 2) + std::string(18, 'c')), 0);  // 20 bytes: never matches

    EXPECT_TRUE(list.passes(authorityKeyIdValue(keyId('a'))));
    EXPECT_TRUE(list.passes(authorityKeyIdValue(keyId('b'))));
    EXPECT_TRUE(list.passes("X" + keyId('a')));  // 21 bytes
    EXPECT_FALSE(list.passes(authorityKeyIdValue(keyId('d'))));
    EXPECT_FALSE(list.passes(std::nullopt));
    EXPECT_FALSE(list.passes(authorityKeyIdValue(std::string(19, 'a') + 'b')));
    // 20 bytes of the right content but no longer than 20: no match, in both directions.
    EXPECT_FALSE(list.passes(keyId('a')));
    EXPECT_FALSE(list.passes(std::string("\x04\x12", 2) + std::string(18, 'c')));
    EXPECT_FALSE(list.passes("XX" + std::string("\x04\x12", 2) + std::string(18, 'c')));
}

// An authority key identifier holding a 16-byte identifier is 20 bytes long; even when those 20 bytes equal
// the last 20 of a listed subject key identifier it must not match.
TEST(IssuerList, AuthorityKeyIdOf20BytesNeverMatches) {
    const std::string shortAki = std::string("\x30\x12\x80\x10", 4) + std::string(16, 'k');
    IssuerList list;
    ASSERT_EQ(list.add(std::string("\x04\x14", 2) + shortAki), 0);
    EXPECT_FALSE(list.passes(shortAki));
    EXPECT_TRUE(list.passes("\x30" + shortAki));
}

TEST(IssuerList, ClearEmptiesTheList) {
    IssuerList list;
    ASSERT_EQ(list.add(subjectKeyIdValue(keyId('a'))), 0);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.passes(authorityKeyIdValue(keyId('q'))));
}

}  // namespace
