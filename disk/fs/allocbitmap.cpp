/*
 * Finds, claims and releases runs of clusters in an allocation bitmap where a set bit means used
 * and bit 0 of each byte comes first. An optional index mirrors the clear bits as ordered,
 * separate extents, with a tree of maxima above them, so a first-fit search needs no bitmap scan.
 * Bitmap and index must change together, which the range functions do when given the index. If the
 * index runs out of memory it marks itself unusable and searches go back to scanning the bitmap.
 */
#include "disk/fs/allocbitmap.h"

#include <new>

namespace {

bool RangeInside(uint64_t bitCount, uint64_t start, uint64_t count)
{
    // Subtracting avoids the overflow that start + count could have. With 100 bits, start 90 and
    // count 10 pass, while count 11 fails.
    return start <= bitCount && count <= bitCount - start;
}

// Mask of bits [first, first + n) of one byte; first + n <= 8.
uint8_t ByteMask(unsigned first, unsigned n) { return uint8_t(((1u << n) - 1u) << first); }

// Calls visit(byteIndex, mask) for every byte the range touches; visit returns false to stop.
template <typename Visit>
bool ForEachByte(uint64_t start, uint64_t count, Visit visit)
{
    uint64_t bit = start;
    uint64_t left = count;
    while (left > 0) {
        const unsigned first = unsigned(bit % 8);
        // Start 6 and count 12 give three visits: byte 0 with mask 0xC0, byte 1 with 0xFF and byte
        // 2 with 0x03.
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
        // A byte whose bits all match is counted in one step; only mixed bytes are tested bit by
        // bit.
        if (byte == whole) {
            same = span;
        } else {
            same = 0;
            while (same < span && (((byte >> (first + same)) & 1u) != 0) == set)
                ++same;
        }
        counted += same;
        bit += same;
        // Stopping short of the span means that a differing bit was found, so the run ends here.
        if (same < span)
            break;
    }
    return counted;
}

uint64_t ClampLimit(uint64_t bitCount, uint64_t start, uint64_t limit)
{
    // Keeps the subtraction below from wrapping; with a limit of 0, CountRun never touches the
    // bitmap.
    if (start >= bitCount)
        return 0;
    return limit < bitCount - start ? limit : bitCount - start;
}

}  // namespace

bool BitmapTestBit(const uint8_t *bitmap, uint64_t bitCount, uint64_t bit)
{
    // A bit past the end gives false, the same as a clear bit, so false alone does not prove that
    // the cluster exists.
    return bit < bitCount && ((bitmap[bit / 8] >> (bit % 8)) & 1u) != 0;
}

bool BitmapRangeIsClear(const uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count)
{
    // An empty range counts as clear even if its start lies past the end, since this test comes
    // before the bounds check.
    if (count == 0)
        return true;
    if (!RangeInside(bitCount, start, count))
        return false;
    return ForEachByte(start, count, [&](uint64_t i, uint8_t mask) { return (bitmap[i] & mask) == 0; });
}

bool BitmapSetRange(uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count,
                    FreeExtentIndex *index)
{
    if (!RangeInside(bitCount, start, count))
        return false;
    // The index changes only after the bounds check, so a rejected range alters neither structure.
    // Bits that were already set do no harm, because Claim removes only what is still listed as
    // free.
    if (index)
        index->Claim(start, count);
    ForEachByte(start, count, [&](uint64_t i, uint8_t mask) {
        bitmap[i] |= mask;
        return true;
    });
    return true;
}

bool BitmapClearRange(uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count,
                      FreeExtentIndex *index)
{
    if (!RangeInside(bitCount, start, count))
        return false;
    if (index)
        index->Release(start, count);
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

uint64_t FindFirstClearRun(uint8_t *bitmap, uint64_t bitCount, uint32_t wanted, FreeExtentIndex *index)
{
    if (wanted == 0)
        return kNoBitmapRun;
    // An index built for another bit count would describe other clusters, so it is ignored. When
    // it is used, its answer is final and no scan follows.
    if (index && index->usable() && index->limit() == bitCount) {
        const uint64_t at = index->FirstFit(wanted);
        if (at == FreeExtentIndex::kNoFreeExtent)
            return kNoBitmapRun;
        // The run is marked used before it is returned, so a caller that does not want it must
        // clear it again.
        BitmapSetRange(bitmap, bitCount, at, wanted, index);
        return at;
    }
    uint64_t p = 0;
    for (;;) {
        // Skips used bits, then measures the clear run. With bits 0-2 and 5 used and 3 wanted, the
        // run at 3 has length 2, so p moves to 5, then to 6, where three clear bits are found.
        // Each failed round passes at least one clear bit, so the loop ends.
        p += BitmapCountSetRun(bitmap, bitCount, p, bitCount - p);
        if (wanted > bitCount - p)
            return kNoBitmapRun;
        const uint64_t clear = BitmapCountClearRun(bitmap, bitCount, p, wanted);
        if (clear == wanted) {
            BitmapSetRange(bitmap, bitCount, p, wanted, index);
            return p;
        }
        p += clear;
    }
}

bool AllocateBitmapRun(uint8_t *bitmap, uint64_t bitCount, ClusterRun &run, uint32_t wanted,
                       FreeExtentIndex *index)
{
    if (wanted == 0)
        wanted = 1;
    if (index && index->usable() && index->limit() == bitCount) {
        // The halving sequence fails until a size at most the largest free extent.
        const uint64_t largest = index->Largest();
        // Without this exit the halving below would bring wanted to 0, and the search loop, which
        // stops at 1, would never end.
        if (largest == 0)
            return false;
        // Uses the same halving as the loop below, so the result is unchanged: 64 wanted with a
        // largest extent of 10 goes through 32 and 16 to 8.
        while (wanted > largest)
            wanted /= 2;
    }
    // The run may be shorter than requested, so callers must read run.length. On failure run is
    // left unchanged.
    for (;;) {
        const uint64_t at = FindFirstClearRun(bitmap, bitCount, wanted, index);
        if (at != kNoBitmapRun) {
            run.length = wanted;
            run.firstCluster = at;
            return true;
        }
        if (wanted == 1)
            return false;
        wanted /= 2;
    }
}

// FreeExtentIndex

namespace {
constexpr uint64_t kMaxBuckets = 1u << 16;
}

FreeExtentIndex::FreeExtentIndex(uint64_t limit) : limit_(limit)
{
    // Widens the buckets until their number is bounded, which bounds the tree. Starting from shift
    // 0, a limit of 1000000 ends at shift 4 with 62501 buckets.
    while ((limit_ >> shift_) >= kMaxBuckets)
        ++shift_;
    const uint64_t buckets = (limit_ >> shift_) + 1;
    while (leaves_ < buckets)
        leaves_ *= 2;
    try {
        tree_.assign(size_t(2 * leaves_), 0);
    } catch (const std::bad_alloc &) {
        usable_ = false;
    }
}

FreeExtentIndex FreeExtentIndex::FromBitmap(const uint8_t *bitmap, uint64_t bitCount)
{
    FreeExtentIndex index(bitCount);
    if (!index.usable_)
        return index;
    try {
        uint64_t p = 0;
        while (p < bitCount) {
            p += BitmapCountSetRun(bitmap, bitCount, p, bitCount - p);
            const uint64_t clear = BitmapCountClearRun(bitmap, bitCount, p, bitCount - p);
            // Runs are found in ascending order, so inserting at the end is cheap. The tree is
            // built once afterwards instead of after each insert.
            if (clear > 0)
                index.extents_.emplace_hint(index.extents_.end(), p, p + clear);
            p += clear;
        }
        index.RebuildTree();
    } catch (const std::bad_alloc &) {
        index.usable_ = false;
    }
    return index;
}

uint64_t FreeExtentIndex::BucketMax(uint64_t bucket) const
{
    const uint64_t first = bucket << shift_;
    const uint64_t end = (bucket + 1) << shift_;
    uint64_t best = 0;
    // An extent belongs to the bucket of its first cluster, with its full length, even if it
    // reaches into later buckets. With shift 4, the extent from 10 to 40 counts as 30 in bucket 0.
    for (auto it = extents_.lower_bound(first); it != extents_.end() && it->first < end; ++it) {
        if (it->second - it->first > best)
            best = it->second - it->first;
    }
    return best;
}

void FreeExtentIndex::UpdateBucket(uint64_t bucket)
{
    size_t node = size_t(leaves_ + bucket);
    // The leaf is recomputed from the map because a removed extent can lower the maximum. Parents
    // sit at node / 2, and the loop ends after the root at 1.
    tree_[node] = BucketMax(bucket);
    for (node /= 2; node >= 1; node /= 2)
        tree_[node] = tree_[2 * node] > tree_[2 * node + 1] ? tree_[2 * node] : tree_[2 * node + 1];
}

void FreeExtentIndex::RebuildTree()
{
    for (auto &v : tree_)
        v = 0;
    for (const auto &e : extents_) {
        uint64_t &leaf = tree_[size_t(leaves_ + (e.first >> shift_))];
        if (e.second - e.first > leaf)
            leaf = e.second - e.first;
    }
    // Counting down finishes both children before their parent is computed.
    for (size_t node = size_t(leaves_) - 1; node >= 1; --node)
        tree_[node] = tree_[2 * node] > tree_[2 * node + 1] ? tree_[2 * node] : tree_[2 * node + 1];
}

uint64_t FreeExtentIndex::Largest() const { return usable_ ? tree_[1] : 0; }

uint64_t FreeExtentIndex::FirstFit(uint64_t n) const
{
    if (!usable_ || n == 0 || tree_[1] < n)
        return kNoFreeExtent;
    size_t node = 1;
    // Going left whenever the left maximum suffices finds the lowest bucket that fits. If the left
    // does not suffice the right must, because the parent's maximum is the larger of the two.
    while (node < leaves_)
        node = tree_[2 * node] >= n ? 2 * node : 2 * node + 1;
    const uint64_t bucket = node - leaves_;
    // Earlier extents of the bucket may be too small. The map is ordered by start, so the first
    // fit is also the lowest.
    for (auto it = extents_.lower_bound(bucket << shift_); it != extents_.end(); ++it) {
        if (it->second - it->first >= n)
            return it->first;
    }
    return kNoFreeExtent;
}

uint64_t FreeExtentIndex::FreeRunAt(uint64_t p) const
{
    // Only the last extent starting at or before p can contain it. Ends are exclusive: for the
    // extent from 10 to 20, p 15 gives 5 and p 20 gives 0.
    auto it = extents_.upper_bound(p);
    if (it == extents_.begin())
        return 0;
    --it;
    return p < it->second ? it->second - p : 0;
}

void FreeExtentIndex::Claim(uint64_t start, uint64_t count)
{
    if (!usable_ || start >= limit_ || count == 0)
        return;
    const uint64_t end = count > limit_ - start ? limit_ : start + count;
    try {
        auto it = extents_.upper_bound(start);
        // Steps back to an extent that starts earlier but still covers start.
        if (it != extents_.begin() && std::prev(it)->second > start)
            --it;
        while (it != extents_.end() && it->first < end) {
            const uint64_t s = it->first, e = it->second;
            // Claiming 20 to 30 from a free 10 to 50 erases it and leaves 10 to 20 and 30 to 50.
            // The iterator then stands on the tail, whose start is not below end, so the loop
            // stops.
            it = extents_.erase(it);
            if (s < start)
                extents_.emplace(s, start);
            if (e > end)
                it = extents_.emplace(end, e).first;
            // The old extent was counted in the bucket of s, so that one is always refreshed; the
            // tail can start in another.
            UpdateBucket(s >> shift_);
            if (e > end)
                UpdateBucket(end >> shift_);
        }
    } catch (const std::bad_alloc &) {
        // The map may be half changed at this point, so the index is given up instead of repaired.
        usable_ = false;
    }
}

void FreeExtentIndex::Release(uint64_t start, uint64_t count)
{
    if (!usable_ || start >= limit_ || count == 0)
        return;
    uint64_t s = start;
    uint64_t e = count > limit_ - start ? limit_ : start + count;
    try {
        auto it = extents_.upper_bound(s);
        // Unlike Claim, this also accepts an extent that ends exactly at s. Neighbours must merge,
        // or a long free run would be listed as short pieces: releasing 20 to 30 between free 10
        // to 20 and 30 to 40 leaves one extent, 10 to 40.
        if (it != extents_.begin() && std::prev(it)->second >= s)
            --it;
        std::vector<uint64_t> touched;
        while (it != extents_.end() && it->first <= e) {
            if (it->first < s)
                s = it->first;
            if (it->second > e)
                e = it->second;
            touched.push_back(it->first >> shift_);
            it = extents_.erase(it);
        }
        extents_.emplace(s, e);
        touched.push_back(s >> shift_);
        // Buckets are refreshed only after the merged extent is in the map, because UpdateBucket
        // reads its lengths from there.
        for (uint64_t b : touched)
            UpdateBucket(b);
    } catch (const std::bad_alloc &) {
        usable_ = false;
    }
}

std::vector<ClusterRun> FreeExtentIndex::Extents() const
{
    std::vector<ClusterRun> out;
    // Gives the runs in ascending order of their first cluster, with the length first in each
    // record.
    for (const auto &e : extents_)
        out.push_back({e.second - e.first, e.first});
    return out;
}
