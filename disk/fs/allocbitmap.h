// Allocation bitmaps: bit i is bit i mod 8 of byte i / 8 (least significant first); a set
// bit is a cluster in use. Every operation takes the bitmap's length in bits (bitCount) and
// touches no byte at or past (bitCount + 7) / 8.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "disk/fs/clusterruns.h"

// An index of the free extents of an allocation map (a bitmap or a FAT), built in one scan
// and kept in step by the operations that take it, so that first-fit searches do not rescan
// the map from its start. Positions lie in [0, limit). The map itself stays the truth: when
// memory runs out during an update the index marks itself unusable and the operations fall
// back to scanning the map.
class FreeExtentIndex {
public:
    // An index over [0, limit) with nothing free.
    explicit FreeExtentIndex(uint64_t limit);
    // The clear bits of bitmap below bitCount.
    static FreeExtentIndex FromBitmap(const uint8_t *bitmap, uint64_t bitCount);

    bool usable() const { return usable_; }
    uint64_t limit() const { return limit_; }
    // Length of the longest free extent; 0 when nothing is free.
    uint64_t Largest() const;
    // Lowest start of a free extent of at least n positions; kNoFreeExtent when none or n is 0.
    uint64_t FirstFit(uint64_t n) const;
    // Free positions from p up to the end of the free extent holding p; 0 when p is in use.
    uint64_t FreeRunAt(uint64_t p) const;
    // Marks [start, start + count) in use (claim) or free (release); the range is clipped to
    // the limit. Parts already in that state are fine.
    void Claim(uint64_t start, uint64_t count);
    void Release(uint64_t start, uint64_t count);
    // The free extents, lowest first (start, length).
    std::vector<ClusterRun> Extents() const;

    static constexpr uint64_t kNoFreeExtent = ~0ull;

private:
    void UpdateBucket(uint64_t bucket);
    void RebuildTree();
    uint64_t BucketMax(uint64_t bucket) const;

    uint64_t limit_;
    unsigned shift_ = 0;                    // positions per bucket = 1 << shift_
    uint64_t leaves_ = 1;                   // tree leaves (a power of two)
    std::map<uint64_t, uint64_t> extents_;  // start -> end (exclusive)
    std::vector<uint64_t> tree_;            // max extent length per bucket (by start) and above
    bool usable_ = true;
};

// FindFirstClearRun's "no run".
constexpr uint64_t kNoBitmapRun = ~0ull;

// True when bit is below bitCount and set.
bool BitmapTestBit(const uint8_t *bitmap, uint64_t bitCount, uint64_t bit);
// True when every bit of [start, start + count) is clear and the range lies below
// bitCount; true for count 0.
bool BitmapRangeIsClear(const uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count);
// Sets (clears) every bit of [start, start + count). A range that does not lie wholly below
// bitCount changes nothing and gives false.
// An index given is updated the same way.
bool BitmapSetRange(uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count,
                    FreeExtentIndex *index = nullptr);
bool BitmapClearRange(uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count,
                      FreeExtentIndex *index = nullptr);
// Number of consecutive set (clear) bits from start, at most limit and at most
// bitCount - start (0 when start is at or past bitCount).
uint64_t BitmapCountSetRun(const uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t limit);
uint64_t BitmapCountClearRun(const uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t limit);

// First fit from bit 0: the first position of wanted consecutive clear bits wholly below
// bitCount; those bits are set and the position returned. kNoBitmapRun when there is no
// such run or wanted is 0.
// With a usable index (built over this bitmap and kept in step) the same run is found
// through the index, and the index is updated.
uint64_t FindFirstClearRun(uint8_t *bitmap, uint64_t bitCount, uint32_t wanted,
                           FreeExtentIndex *index = nullptr);

// Claims one run of at most wanted bits: the first fit of wanted, else of wanted / 2,
// wanted / 4, ... down to 1, each searched from bit 0. A wanted of 0 is taken as 1.
// Fills run (length, first cluster) and returns true; false when no bit is clear.
bool AllocateBitmapRun(uint8_t *bitmap, uint64_t bitCount, ClusterRun &run, uint32_t wanted,
                       FreeExtentIndex *index = nullptr);
