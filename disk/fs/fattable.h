// FAT12/16/32 tables held in memory: entries and cluster chains.
//
// Every operation is bounded by the table's limit: min(entryCount, the entries its bytes
// hold, the width's first value that is never a cluster: 0xFF6, 0xFFF6, 0x0FFFFFF6). Valid
// cluster numbers are 2 .. limit - 1 (so 0xFF0-0xFF5 and 0xFFF0-0xFFF5 are clusters on
// volumes that have them); any other value inside a chain (a free entry, the reserved
// value, the bad-cluster mark 0xFF7, 0xFFF7, 0x0FFFFFF7) breaks the chain and is never
// followed. FAT32 entries are read masked with 0x0FFFFFFF and written keeping their
// top four bits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "disk/fs/allocbitmap.h"
#include "disk/fs/clusterruns.h"
#include "disk/fs/fatgeometry.h"

struct FatTable {
    uint8_t *bytes;       // one loaded FAT
    size_t size;          // its length in bytes
    uint32_t entryCount;  // the volume's entry count (FatGeometry::entryCount)
    // Optional index of the free clusters (FatBuildFreeIndex), kept in step by every
    // operation here that changes the table; first-fit searches then go through it.
    FreeExtentIndex *freeIndex = nullptr;
};

// The number of valid entries of table: min(entryCount, entries in size bytes, the first
// value that is never a cluster number).
uint32_t FatLimit(FatWidth width, const FatTable &table);
// End-of-chain value written, and the threshold above which a value ends a chain.
uint32_t FatEndOfChain(FatWidth width);
uint32_t FatEndThreshold(FatWidth width);
// An index of the free clusters 2 .. limit - 1 built in one scan (positions are cluster
// numbers; the limit of the index is FatLimit).
FreeExtentIndex FatBuildFreeIndex(FatWidth width, const FatTable &table);

// Entry n (12/16 bits, or 28 bits for FAT32). n outside the table's bytes reads as the
// bad-cluster mark.
uint32_t FatGetEntry(FatWidth width, const FatTable &table, uint32_t n);
// Writes entry n (only its own bits; a FAT32 entry keeps its top four bits). False and no
// change when n lies outside the table's bytes.
bool FatSetEntry(FatWidth width, FatTable &table, uint32_t n, uint32_t value);

// The chain from first as runs. Returns the number of runs, or 0 when first is 0, the chain
// is broken, or it is longer than the volume has clusters (a cycle). With a list (room for
// capacity runs; callers count first without one), the runs are written, the list's run
// count and total clusters set; more runs than capacity give 0 and leave it unchanged.
uint32_t FatChainToRuns(FatWidth width, const FatTable &table, uint32_t first, ClusterRunList *list = nullptr,
                        uint32_t capacity = 0);
// Sets every entry of the chain from first to 0 after checking the whole chain. True when
// freed or when first is 0 or an end-of-chain value; false when the chain is broken (then
// nothing is changed).
bool FatFreeChain(FatWidth width, FatTable &table, uint32_t first);
// Entry first + i := first + i + 1 for i in [0, count). False and no change unless
// first >= 2 and first + count < limit.
bool FatLinkRange(FatWidth width, FatTable &table, uint32_t first, uint32_t count);
// Consecutive free entries from first, at most count, below the limit.
uint32_t FatCountFree(FatWidth width, const FatTable &table, uint32_t first, uint32_t count);
// First cluster of the first free run of at least n clusters below the limit (first fit
// from cluster 2); 0 when there is none or n is 0.
uint32_t FatFindFreeRun(FatWidth width, const FatTable &table, uint32_t n);
// A new chain of n clusters, largest piece first (the piece size is lowered by one until a
// free run fits, each search from cluster 2), pieces linked in the order found. Returns its
// first cluster; 0 when n is 0 or there is no room (then every piece taken is free again).
uint32_t FatAllocateChain(FatWidth width, FatTable &table, uint32_t n);
// A chain of n clusters at start when start + n < entryCount and those clusters are free,
// else FatAllocateChain(n). Returns its first cluster or 0.
uint32_t FatExtendAt(FatWidth width, FatTable &table, uint32_t start, uint32_t n);
// Makes the chain from first exactly n clusters long (n >= 1): cuts and frees its tail, or
// extends it, trying the clusters right after its last one first. False when n is 0, the
// chain is broken, or there is no room (the chain is then unchanged).
bool FatSetChainLength(FatWidth width, FatTable &table, uint32_t first, uint32_t n);

// One member per width.
#define MORVANTIS_FAT_FAMILY(W)                                                                              \
    inline uint32_t Fat##W##GetEntry(const FatTable &t, uint32_t n)                                          \
    {                                                                                                        \
        return FatGetEntry(FatWidth::Fat##W, t, n);                                                          \
    }                                                                                                        \
    inline bool Fat##W##SetEntry(FatTable &t, uint32_t n, uint32_t v)                                        \
    {                                                                                                        \
        return FatSetEntry(FatWidth::Fat##W, t, n, v);                                                       \
    }                                                                                                        \
    inline uint32_t Fat##W##ChainToRuns(const FatTable &t, uint32_t first, ClusterRunList *list = nullptr,   \
                                        uint32_t capacity = 0)                                               \
    {                                                                                                        \
        return FatChainToRuns(FatWidth::Fat##W, t, first, list, capacity);                                   \
    }                                                                                                        \
    inline bool Fat##W##FreeChain(FatTable &t, uint32_t first)                                               \
    {                                                                                                        \
        return FatFreeChain(FatWidth::Fat##W, t, first);                                                     \
    }                                                                                                        \
    inline bool Fat##W##LinkRange(FatTable &t, uint32_t first, uint32_t count)                               \
    {                                                                                                        \
        return FatLinkRange(FatWidth::Fat##W, t, first, count);                                              \
    }                                                                                                        \
    inline uint32_t Fat##W##CountFree(const FatTable &t, uint32_t first, uint32_t count)                     \
    {                                                                                                        \
        return FatCountFree(FatWidth::Fat##W, t, first, count);                                              \
    }                                                                                                        \
    inline uint32_t Fat##W##FindFreeRun(const FatTable &t, uint32_t n)                                       \
    {                                                                                                        \
        return FatFindFreeRun(FatWidth::Fat##W, t, n);                                                       \
    }                                                                                                        \
    inline uint32_t Fat##W##AllocateChain(FatTable &t, uint32_t n)                                           \
    {                                                                                                        \
        return FatAllocateChain(FatWidth::Fat##W, t, n);                                                     \
    }                                                                                                        \
    inline uint32_t Fat##W##ExtendAt(FatTable &t, uint32_t start, uint32_t n)                                \
    {                                                                                                        \
        return FatExtendAt(FatWidth::Fat##W, t, start, n);                                                   \
    }                                                                                                        \
    inline bool Fat##W##SetChainLength(FatTable &t, uint32_t first, uint32_t n)                              \
    {                                                                                                        \
        return FatSetChainLength(FatWidth::Fat##W, t, first, n);                                             \
    }

MORVANTIS_FAT_FAMILY(12)
MORVANTIS_FAT_FAMILY(16)
MORVANTIS_FAT_FAMILY(32)
#undef MORVANTIS_FAT_FAMILY
