/*
 * Checks the cluster bitmap functions in two ways: against byte patterns worked out by hand, and
 * against random sequences of allocations and frees. A set bit is a cluster in use, and the bit
 * count, not the byte length, ends the bitmap. In the random tests a plain bitmap and an indexed
 * copy go through the same steps and must give the same runs. Each change to the indexed copy has
 * to be given its FreeExtentIndex too, or the index would no longer describe the bits.
 */
#include "disk/fs/allocbitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Bit by bit reference of first fit with halving, straight from the rules.
struct NaiveBitmap {
    // True means taken, as in the byte bitmap.
    std::vector<bool> bits;
    uint64_t FirstFit(uint32_t n)
    {
        if (n == 0)
            return kNoBitmapRun;
        // The bound is on the end of the run, so a request larger than the bitmap never enters the
        // loop.
        for (uint64_t p = 0; p + n <= bits.size(); ++p) {
            uint64_t k = 0;
            while (k < n && !bits[p + k])
                ++k;
            if (k == n) {
                // Finding also claims: the run is marked before its start is returned, so the next
                // call cannot give it out again.
                for (k = 0; k < n; ++k)
                    bits[p + k] = true;
                return p;
            }
        }
        return kNoBitmapRun;
    }
    bool Allocate(ClusterRun &run, uint32_t wanted)
    {
        if (wanted == 0)
            wanted = 1;
        for (;;) {
            uint64_t at = FirstFit(wanted);
            if (at != kNoBitmapRun) {
                // A ClusterRun holds the length first, then the start.
                run = {wanted, at};
                return true;
            }
            // Tested before halving, because 1 / 2 is 0 and a request of 0 would fail forever
            // without ending the loop. A request of 20 tries 20, 10, 5, 2 and 1.
            if (wanted == 1)
                return false;
            wanted /= 2;
        }
    }
};

std::vector<bool> Unpack(const std::vector<uint8_t> &bitmap, uint64_t bitCount)
{
    std::vector<bool> out(bitCount);
    // Only bits below the bit count are copied; padding bits of the last byte do not reach the
    // reference.
    for (uint64_t i = 0; i < bitCount; ++i)
        out[i] = BitmapTestBit(bitmap.data(), bitCount, i);
    return out;
}

TEST(AllocBitmap, BitOrderAndRangesStayInsideTheBitmap)
{
    std::vector<uint8_t> b(3, 0);
    // Bits count from the lowest of each byte: bit 9 is bit 1 of the second byte, hence 0x02.
    ASSERT_TRUE(BitmapSetRange(b.data(), 20, 9, 1));
    EXPECT_EQ(b, (std::vector<uint8_t>{0x00, 0x02, 0x00}));
    ASSERT_TRUE(BitmapSetRange(b.data(), 20, 0, 1));
    EXPECT_EQ(b[0], 0x01);
    ASSERT_TRUE(BitmapSetRange(b.data(), 20, 5, 14));  // bits 5..18 across three bytes
    // Bits 5 to 7 give 0xE0, and the bit 0 set before makes it 0xE1. The middle byte is full, and
    // bits 16 to 18 give 0x07.
    EXPECT_EQ(b, (std::vector<uint8_t>{0xE1, 0xFF, 0x07}));

    // Ranges that leave the 20-bit bitmap change nothing; the padding bits stay untouched.
    EXPECT_FALSE(BitmapSetRange(b.data(), 20, 19, 2));
    EXPECT_FALSE(BitmapClearRange(b.data(), 20, 0, 21));
    // Start plus count wraps round to 1 here, so a check that simply adds the two would accept the
    // range.
    EXPECT_FALSE(BitmapSetRange(b.data(), 20, ~0ull, 2));
    EXPECT_EQ(b, (std::vector<uint8_t>{0xE1, 0xFF, 0x07}));
    EXPECT_FALSE(BitmapTestBit(b.data(), 20, 20));
    // Bit 19 is clear, but a range that leaves the bitmap does not count as clear. An empty range
    // does, even when it starts at 25.
    EXPECT_FALSE(BitmapRangeIsClear(b.data(), 20, 19, 2));
    EXPECT_TRUE(BitmapRangeIsClear(b.data(), 20, 19, 1));
    EXPECT_TRUE(BitmapRangeIsClear(b.data(), 20, 25, 0));

    ASSERT_TRUE(BitmapClearRange(b.data(), 20, 8, 4));
    EXPECT_EQ(b, (std::vector<uint8_t>{0xE1, 0xF0, 0x07}));
}

TEST(AllocBitmap, CountRunsStopAtLimitAndBitCount)
{
    // Bits 0 to 11 are set, 12 to 27 clear and 28 to 31 set. A run ends at the first differing
    // bit, the limit or the bit count, whichever comes first: from 12 with a bit count of 20, only
    // 8 of the 16 clear bits count.
    const std::vector<uint8_t> b = {0xFF, 0x0F, 0x00, 0xF0};
    struct Case {
        bool set;
        uint64_t start, limit, bitCount, expected;
    } cases[] = {
        {true, 0, 100, 32, 12},   {true, 3, 100, 32, 9},   {true, 0, 5, 32, 5},     {true, 12, 100, 32, 0},
        {false, 12, 100, 32, 16}, {false, 12, 10, 32, 10}, {false, 12, 100, 20, 8}, {true, 28, 100, 32, 4},
        {true, 28, 100, 30, 2},   {true, 32, 100, 32, 0},  {false, 40, 100, 32, 0},
    };
    for (const auto &c : cases) {
        uint64_t got = c.set ? BitmapCountSetRun(b.data(), c.bitCount, c.start, c.limit)
                             : BitmapCountClearRun(b.data(), c.bitCount, c.start, c.limit);
        EXPECT_EQ(got, c.expected) << c.set << " " << c.start << " " << c.limit;
    }
}

TEST(AllocBitmap, FirstFitNeverCrossesTheBitCount)
{
    std::vector<uint8_t> b = {0x0F, 0x00};  // bits 4..15 clear, only 4..11 below 12
    // Nine bits from bit 4 would end on bit 12, which is clear in memory but outside the bitmap.
    // The failed search must also leave the bytes as they were.
    EXPECT_EQ(FindFirstClearRun(b.data(), 12, 9), kNoBitmapRun);
    EXPECT_EQ(b, (std::vector<uint8_t>{0x0F, 0x00}));
    EXPECT_EQ(FindFirstClearRun(b.data(), 12, 0), kNoBitmapRun);
    EXPECT_EQ(FindFirstClearRun(b.data(), 12, 8), 4u);
    // The search has set bits 4 to 11 itself. The upper half of the second byte stays clear, yet
    // the next search finds nothing because those bits are padding.
    EXPECT_EQ(b, (std::vector<uint8_t>{0xFF, 0x0F}));
    EXPECT_EQ(FindFirstClearRun(b.data(), 12, 1), kNoBitmapRun);
}

TEST(AllocBitmap, AllocateHalvesDownToWhatFits)
{
    std::vector<uint8_t> one = {0xFF, 0xEF, 0xFF};  // only bit 12 clear
    ClusterRun run{};
    // The request halves through 500, 250, 125, 62, 31, 15, 7 and 3 down to 1 before the single
    // free bit is enough.
    ASSERT_TRUE(AllocateBitmapRun(one.data(), 24, run, 1000));
    EXPECT_EQ(run, (ClusterRun{1, 12}));
    EXPECT_FALSE(AllocateBitmapRun(one.data(), 24, run, 1000));
    EXPECT_FALSE(AllocateBitmapRun(one.data(), 24, run, 0));

    std::vector<uint8_t> holes = {0x00, 0xFF, 0x00, 0x00};      // hole of 8, then of 16
    ASSERT_TRUE(AllocateBitmapRun(holes.data(), 32, run, 20));  // 20 fails, 10 fits at 16
    EXPECT_EQ(run, (ClusterRun{10, 16}));
    ASSERT_TRUE(AllocateBitmapRun(holes.data(), 32, run, 0));  // 0 is taken as 1
    EXPECT_EQ(run, (ClusterRun{1, 0}));
}

// The indexed allocation picks exactly the runs of the plain scan, also after frees.
TEST(AllocBitmap, IndexedAllocationMatchesTheReference)
{
    // A fixed seed gives the same sequence on every run, so the round and step in a failure
    // message can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        const uint64_t bitCount = 1 + rng() % 700;
        std::vector<uint8_t> plain((bitCount + 7) / 8);
        for (auto &byte : plain)
            byte = uint8_t(rng() & rng());  // sparse set bits, some long holes
        // Every third round gets more bits set, so that allocations also fail and fall back to
        // short runs.
        if (round % 3 == 0)
            for (auto &byte : plain)
                byte = uint8_t(byte | rng());
        NaiveBitmap naive{Unpack(plain, bitCount)};
        std::vector<uint8_t> indexed = plain;
        FreeExtentIndex index = FreeExtentIndex::FromBitmap(indexed.data(), bitCount);
        ASSERT_TRUE(index.usable());
        for (int step = 0; step < 60; ++step) {
            const uint32_t wanted = rng() % 40;
            if (step % 7 == 6) {  // release a random range in all three
                const uint64_t s = rng() % bitCount, n = 1 + rng() % 20;
                // Cuts the range at the end of the bitmap: with 10 bits, a start of 7 and a length
                // of 5, 3 remain. The range may cover bits that are already free, so the index has
                // to merge it with extents it overlaps or touches.
                const uint64_t len = n > bitCount - s ? bitCount - s : n;
                ASSERT_TRUE(BitmapClearRange(plain.data(), bitCount, s, len));
                ASSERT_TRUE(BitmapClearRange(indexed.data(), bitCount, s, len, &index));
                for (uint64_t i = s; i < s + len; ++i)
                    naive.bits[i] = false;
                continue;
            }
            ClusterRun a{}, b{}, c{};
            const bool okA = naive.Allocate(a, wanted);
            const bool okB = AllocateBitmapRun(plain.data(), bitCount, b, wanted);
            const bool okC = AllocateBitmapRun(indexed.data(), bitCount, c, wanted, &index);
            ASSERT_EQ(okA, okB);
            ASSERT_EQ(okA, okC);
            if (okA) {
                ASSERT_EQ(a, b) << round << " " << step;
                ASSERT_EQ(a, c) << round << " " << step;
            }
        }
        ASSERT_EQ(Unpack(plain, bitCount), naive.bits);
        ASSERT_EQ(plain, indexed);
        // After all steps the maintained index must equal one built afresh from the bits; equal
        // allocations alone would not reveal a wrong extent that was never chosen.
        EXPECT_EQ(index.Extents(), FreeExtentIndex::FromBitmap(indexed.data(), bitCount).Extents());
    }
}

// A bitmap large enough that the index groups many positions per bucket.
TEST(AllocBitmap, IndexedAllocationMatchesPlainScanOnALargeBitmap)
{
    std::mt19937 rng(777);
    // One more than a multiple of 8, so the last byte holds a single valid bit.
    const uint64_t bitCount = 300001;
    std::vector<uint8_t> plain((bitCount + 7) / 8);
    for (auto &byte : plain)
        byte = (rng() % 4 == 0) ? uint8_t(rng()) : 0xFF;
    std::vector<uint8_t> indexed = plain;
    FreeExtentIndex index = FreeExtentIndex::FromBitmap(indexed.data(), bitCount);
    for (int step = 0; step < 400; ++step) {
        if (step % 5 == 4) {
            // The start stays more than 2999 below the end, so no range needs cutting. A length of
            // 0 can occur and must change nothing.
            const uint64_t s = rng() % (bitCount - 3000), n = rng() % 3000;
            ASSERT_TRUE(BitmapClearRange(plain.data(), bitCount, s, n));
            ASSERT_TRUE(BitmapClearRange(indexed.data(), bitCount, s, n, &index));
            continue;
        }
        ClusterRun b{}, c{};
        const uint32_t wanted = 1 + rng() % 5000;
        ASSERT_EQ(AllocateBitmapRun(plain.data(), bitCount, b, wanted),
                  AllocateBitmapRun(indexed.data(), bitCount, c, wanted, &index));
        ASSERT_EQ(b, c) << step;
    }
    EXPECT_EQ(plain, indexed);
}

}  // namespace

namespace {

// Ranges of no bits leave the index as the bitmap is: a free extent is not cut in two at
// their start, so a run spanning that point is still found.
TEST(AllocBitmap, EmptyRangesLeaveTheIndexWhole)
{
    // The starts cover a byte border, positions inside a byte and the very beginning of the
    // bitmap, for setting and for clearing.
    struct Case {
        uint64_t start;
        bool set;
    } cases[] = {
        {8, true}, {8, false}, {1, true}, {15, false}, {0, true},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> b(2, 0);
        FreeExtentIndex index = FreeExtentIndex::FromBitmap(b.data(), 16);
        ASSERT_TRUE(c.set ? BitmapSetRange(b.data(), 16, c.start, 0, &index)
                          : BitmapClearRange(b.data(), 16, c.start, 0, &index));
        // One extent of 16 bits starting at 0. Two extents of 8 would cover the same bits, but the
        // search for 16 below would then fail.
        EXPECT_EQ(index.Extents(), (std::vector<ClusterRun>{{16, 0}})) << c.start;
        EXPECT_EQ(FindFirstClearRun(b.data(), 16, 16, &index), 0u) << c.start;
    }
}

}  // namespace
