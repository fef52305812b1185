// Allocation bitmaps: bit i is bit i mod 8 of byte i / 8 (least significant first); a set
// bit is a cluster in use. Every operation takes the bitmap's length in bits (bitCount) and
// touches no byte at or past (bitCount + 7) / 8.
#pragma once
#include <cstdint>

#include "disk/clusterruns.h"

// FindFirstClearRun's "no run".
constexpr uint64_t kNoBitmapRun = ~0ull;

// True when bit is below bitCount and set.
bool BitmapTestBit(const uint8_t *bitmap, uint64_t bitCount, uint64_t bit);
// True when every bit of [start, start + count) is clear and the range lies below
// bitCount; true for count 0.
bool BitmapRangeIsClear(const uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count);
// Sets (clears) every bit of [start, start + count). A range that does not lie wholly below
// bitCount changes nothing and gives false.
bool BitmapSetRange(uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count);
bool BitmapClearRange(uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t count);
// Number of consecutive set (clear) bits from start, at most limit and at most
// bitCount - start (0 when start is at or past bitCount).
uint64_t BitmapCountSetRun(const uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t limit);
uint64_t BitmapCountClearRun(const uint8_t *bitmap, uint64_t bitCount, uint64_t start, uint64_t limit);

// First fit from bit 0: the first position of wanted consecutive clear bits wholly below
// bitCount; those bits are set and the position returned. kNoBitmapRun when there is no
// such run or wanted is 0.
uint64_t FindFirstClearRun(uint8_t *bitmap, uint64_t bitCount, uint32_t wanted);

// Claims one run of at most wanted bits: the first fit of wanted, else of wanted / 2,
// wanted / 4, ... down to 1, each searched from bit 0. A wanted of 0 is taken as 1.
// Fills run (length, first cluster) and returns true; false when no bit is clear.
bool AllocateBitmapRun(uint8_t *bitmap, uint64_t bitCount, ClusterRun &run, uint32_t wanted);
