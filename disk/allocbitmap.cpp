/*
 * Tests, changes and searches bit ranges in a bitmap that the caller owns. Range operations check
 * their bounds, then visit the range byte by byte with a mask; run counts clamp their limit and
 * stop at the first differing bit. Allocation is built on both: AllocateBitmapRun asks
 * FindFirstClearRun for ever shorter lengths, and that search alternates set and clear run counts,
 * then marks the bits it found.
 */
#include "disk/allocbitmap.h"

namespace {

bool RangeInside(uint64_t bitCount, uint64_t start, uint64_t count)
{
    // Compares with the space left because start + count could wrap. With bitCount 20 and start
    // 18, a count of 3 fails against the 2 bits left.
    return start <= bitCount && count <= bitCount - start;
}

// Mask of bits [first, first + n) of one byte; first + n <= 8.
uint8_t ByteMask(unsigned first, unsigned n)
{
    // The shift is done in 32 bits, so n = 8 gives 0xFF. For first = 3 and n = 4 the mask is 15 <<
    // 3 = 0x78.
    return uint8_t(((1u << n) - 1u) << first);
}

// Calls visit(byteIndex, mask) for every byte the range touches; visit returns false to stop.
template <typename Visit>
bool ForEachByte(uint64_t start, uint64_t count, Visit visit)
{
    uint64_t bit = start;
    uint64_t left = count;
    while (left > 0) {
        const unsigned first = unsigned(bit % 8);
        // Takes the rest of this byte or of the range, whichever is shorter. Start 6 and count 11
        // give masks 0xC0, 0xFF and 0x01, which cover 2 + 8 + 1 bits.
        const unsigned n = left < 8 - first ? unsigned(left) : 8 - first;
        if (!visit(bit / 8, ByteMask(first, n)))
            return false;
        bit += n;
        left -= n;
    }
    return true;
}

// Run of bits equal to `set` from start, at most limit (already clamped to the bitmap).
uint64_t CountRun(const uint8_t *bitmap, uint64_t start, uint64_t limit, bool set)
{
    const uint8_t whole = set ? 0xFF : 0x00;
    uint64_t counted = 0;
    uint64_t bit = start;
    while (counted < limit) {
        const unsigned first = unsigned(bit % 8);
        const uint8_t byte = bitmap[bit / 8];
        unsigned span = 8 - first;
        if (span > limit - counted)
            span = unsigned(limit - counted);
        unsigned same;
        // A uniform byte is counted in one step, still cut to span so that the result cannot
        // exceed limit.
        if (byte == whole) {
            same = span;
        } else {
            same = 0;
            while (same < span && (((byte >> (first + same)) & 1u) != 0) == set)
                ++same;
        }
        counted += same;
        bit += same;
        // Fewer matches than span means a differing bit ended the run; otherwise it goes on in the
        // next byte until limit.
        if (same < span)
            break;
    }
    return counted;
}

uint64_t ClampLimit(uint64_t bitCount, uint64_t start, uint64_t limit)
{
    if (start >= bitCount)
        return 0;
    return limit < bitCount - start ? limit : bitCount - start;
}

}  // namespace

bool BitmapTestBit(const uint8_t *bitmap, uint64_t bitCount, uint64_t bit)
{
    return bit < bitCount && ((bitmap[bit / 8] >> (bit % 8)) & 1u) != 0;
}

bool BitmapRangeIsClear(const uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count)
{
    // Comes before the bounds check, so an empty range is clear even past the end, where
    // BitmapSetRange would refuse it.
    if (count == 0)
        return true;
    if (!RangeInside(bitCount, start, count))
        return false;
    return ForEachByte(start, count, [&](uint64_t i, uint8_t mask) { return (bitmap[i] & mask) == 0; });
}

bool BitmapSetRange(uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count)
{
    if (!RangeInside(bitCount, start, count))
        return false;
    ForEachByte(start, count, [&](uint64_t i, uint8_t mask) {
        bitmap[i] |= mask;
        return true;
    });
    return true;
}

bool BitmapClearRange(uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count)
{
    if (!RangeInside(bitCount, start, count))
        return false;
    ForEachByte(start, count, [&](uint64_t i, uint8_t mask) {
        bitmap[i] &= uint8_t(~mask);
        return true;
    });
    return true;
}

uint64_t BitmapCountSetRun(const uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t limit)
{
    return CountRun(bitmap, start, ClampLimit(bitCount, start, limit), true);
}

uint64_t BitmapCountClearRun(const uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t limit)
{
    return CountRun(bitmap, start, ClampLimit(bitCount, start, limit), false);
}

uint64_t FindFirstClearRun(uint8_t *bitmap, uint64_t bitCount, uint32_t wanted)
{
    if (wanted == 0)
        return kNoBitmapRun;
    uint64_t p = 0;
    for (;;) {
        p += BitmapCountSetRun(bitmap, bitCount, p, bitCount - p);
        // p never passes bitCount, so the subtraction cannot wrap. A full bitmap also ends here,
        // with p equal to bitCount.
        if (wanted > bitCount - p)
            return kNoBitmapRun;
        const uint64_t clear = BitmapCountClearRun(bitmap, bitCount, p, wanted);
        if (clear == wanted) {
            BitmapSetRange(bitmap, bitCount, p, wanted);
            return p;
        }
        // The run ended at a set bit, so no start inside it can fit. For byte 0x13, 8 bits and
        // wanted 3, bits 2 and 3 are too short; the search resumes at 4, finds bits 5 to 7 and
        // leaves 0xF3.
        p += clear;
    }
}

bool AllocateBitmapRun(uint8_t *bitmap, uint64_t bitCount, ClusterRun &run, uint32_t wanted)
{
    if (wanted == 0)
        wanted = 1;
    for (;;) {
        const uint64_t at = FindFirstClearRun(bitmap, bitCount, wanted);
        if (at != kNoBitmapRun) {
            run.length = wanted;
            run.firstCluster = at;
            return true;
        }
        if (wanted == 1)
            return false;
        // Integer halving turns 5 into 2 and then 1, so the loop ends. run is written only on
        // success.
        wanted /= 2;
    }
}
