/*
 * Runs one set of tests on both scratch buffers, then checks that the two do not share memory.
 * Each buffer is a single block that is reused while a request fits and replaced when it does not,
 * so an earlier pointer is good only until a larger request, and its content only until the next
 * one. Only the requested bytes are sure to be zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation/bindings.h"

namespace {

bool AllZero(const void *p, size_t n)
{
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

using Request = void *(*)(size_t);

class ScratchTest : public ::testing::TestWithParam<Request> {};

TEST_P(ScratchTest, ZeroBytesGivesNullAndKeepsTheBlock)
{
    Request request = GetParam();
    char *first = static_cast<char *>(request(100));
    ASSERT_NE(first, nullptr);
    strcpy(first, "kept");
    // Asking for nothing returns null but must not free or clear the block, as the next request
    // shows.
    EXPECT_EQ(request(0), nullptr);
    // Same capacity class: the block is reused, only the requested bytes are zeroed.
    char *again = static_cast<char *>(request(2));
    EXPECT_EQ(again, first);
    EXPECT_TRUE(AllZero(again, 2));
    // Of "kept", the first two bytes were zeroed and "pt" is still there, which also shows that
    // sizes are in bytes for both buffers.
    EXPECT_STREQ(again + 2, "pt");
}

TEST_P(ScratchTest, GrowsInStepsAboveTheRequest)
{
    Request request = GetParam();
    // Capacity is the next multiple of 256 above n: 1024 gives 1280, so 1280 still fits
    // and 1281 needs a new block.
    char *a = static_cast<char *>(request(1024));
    ASSERT_NE(a, nullptr);
    // Fills the whole capacity, so that the zeroing by the next request can be seen.
    memset(a, 'x', 1280);
    char *b = static_cast<char *>(request(1280));
    EXPECT_EQ(b, a);
    EXPECT_TRUE(AllZero(b, 1280));
    char *c = static_cast<char *>(request(2048));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(AllZero(c, 2304));  // a whole new block of 2304 bytes, zeroed
    memset(c, 'y', 2304);
    // A request of exactly the capacity still fits, so the block does not move.
    EXPECT_EQ(request(2304), c);
}

TEST_P(ScratchTest, RefusesRequestsWhoseRoundingWouldWrap)
{
    Request request = GetParam();
    void *block = request(16);
    ASSERT_NE(block, nullptr);
    // SIZE_MAX - 255 is itself a multiple of 256, so the next one above it wraps to 0; unchecked,
    // that would ask for an empty block.
    for (size_t n : {SIZE_MAX, SIZE_MAX - 255, SIZE_MAX - 200})
        EXPECT_EQ(request(n), nullptr) << n;
    // The refusal leaves the existing block in place.
    EXPECT_EQ(request(16), block);
}

TEST_P(ScratchTest, FailedAllocationEmptiesTheBuffer)
{
    Request request = GetParam();
    ASSERT_NE(request(64), nullptr);
    // Rounding this size does not wrap, but no allocation can be that large, so the failure comes
    // from the allocator and not from the size check.
    EXPECT_EQ(request(SIZE_MAX / 2 + 1000), nullptr);
    void *fresh = request(8);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(AllZero(fresh, 8));
}

INSTANTIATE_TEST_SUITE_P(BothBuffers, ScratchTest, ::testing::Values(&ScratchBuffer, &FormatScratchW));

TEST(ScratchBuffers, AreSeparate)
{
    char *general = static_cast<char *>(ScratchBuffer(32));
    wchar_t *format = static_cast<wchar_t *>(FormatScratchW(32));
    ASSERT_NE(general, nullptr);
    ASSERT_NE(format, nullptr);
    EXPECT_NE(static_cast<void *>(general), static_cast<void *>(format));
    strcpy(general, "general");
    // Zeroes the format buffer again, which must not reach the general one.
    FormatScratchW(32);
    EXPECT_STREQ(general, "general");
}

TEST(ScratchText, SizeAndVersionLiveInTheScratchBuffer)
{
    const char *version = VersionTextScratch(10400);
    ASSERT_NE(version, nullptr);
    // 10400 is read as 1, 04 and 00. This must be checked before the next call, which writes over
    // the text.
    EXPECT_STREQ(version, "1.04.00");
    const char *size = SizeTextScratch(512);
    ASSERT_NE(size, nullptr);
    // The same address: version now points to the size text.
    EXPECT_EQ(static_cast<const void *>(size), static_cast<const void *>(version));
    EXPECT_STREQ(size, "512");
}

}  // namespace
