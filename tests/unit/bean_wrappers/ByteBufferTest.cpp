// The byte buffer the key wrappers fill.
#include <gtest/gtest.h>

#include "tessel/ByteBuffer.h"
#include "tessel/XException.h"

namespace {

// The bytes start zeroed. setLength accepts only values up to the capacity, so 9 leaves the length
// at 8.
TEST(ByteBufferTest, LengthStaysWithinCapacity) {
    tessel::ByteBuffer buf(8);
    EXPECT_EQ(buf.capacity(), 8u);
    EXPECT_EQ(buf.length(), 0u);
    buf.setLength(8);
    EXPECT_EQ(buf.length(), 8u);
    buf.setLength(9);
    EXPECT_EQ(buf.length(), 8u) << "a length above the capacity is ignored";
    EXPECT_EQ(buf.view(), std::string(8, '\0'));
}

TEST(ByteBufferTest, AssignReplacesTheAreaUnlessThereIsNothingToAssign) {
    tessel::ByteBuffer buf(8192);
    // assign sizes the area to the data: the capacity drops from 8192 to 3.
    buf.assign("abc", 3);
    EXPECT_EQ(buf.capacity(), 3u);
    EXPECT_EQ(buf.view(), "abc");
    // Empty or null input leaves both the content and the capacity unchanged.
    buf.assign("", 0);
    buf.assign(nullptr, 5);
    EXPECT_EQ(buf.view(), "abc");
    EXPECT_EQ(buf.capacity(), 3u);

    // The copy keeps "abc" after the source is reassigned, so it has its own storage.
    tessel::ByteBuffer copy = buf;
    buf.assign("xyz!", 4);
    EXPECT_EQ(copy.view(), "abc") << "copies own their bytes";
    tessel::ByteBuffer moved = std::move(buf);
    EXPECT_EQ(moved.view(), "xyz!");
}

TEST(ByteBufferTest, AnAreaOfNoCapacityIsRefused) {
    // A default-constructed buffer has no area. requireArea raises from "tessel_obj" with code 0.
    // With a capacity of 1, it returns a non-null pointer.
    tessel::ByteBuffer none;
    try {
        none.requireArea();
        FAIL() << "no exception";
    } catch (const XException& e) {
        EXPECT_EQ(e.module(), "tessel_obj");
        EXPECT_EQ(e.code(), 0);
        EXPECT_NE(e.message().find("==> Buffer is null Code:0\n"), std::string::npos) << e.message();
    }
    tessel::ByteBuffer some(1);
    EXPECT_NE(some.requireArea(), nullptr);
}

}  // namespace
