/*
 * Builds, grows and sums run lists, and gives the clusters of a list back to an allocation bitmap.
 * A list is one calloc block of header and runs, so growing it replaces the caller's pointer and
 * capacity together. Sparse runs have no clusters on the volume, so they are neither merged nor
 * released.
 */
#include "disk/fs/clusterruns.h"

#include <cstdlib>
#include <cstring>

#include "disk/fs/allocbitmap.h"

namespace {

// Bytes of a block with room for capacity runs; 0 when that does not fit size_t.
size_t BlockBytes(uint64_t capacity)
{
    const uint64_t bytes = sizeof(ClusterRunList) + capacity * sizeof(ClusterRun);
    // Testing capacity by division cannot overflow, and bytes is used only after this test has
    // passed.
    if (capacity > (uint64_t(SIZE_MAX) - sizeof(ClusterRunList)) / sizeof(ClusterRun))
        return 0;
    return size_t(bytes);
}

bool IsReal(const ClusterRun &run) { return run.firstCluster != kSparseCluster; }

}  // namespace

ClusterRunList *NewClusterRunList(uint32_t capacity)
{
    const size_t bytes = BlockBytes(capacity);
    if (bytes == 0)
        return nullptr;
    return static_cast<ClusterRunList *>(calloc(1, bytes));
}

void FreeClusterRunList(ClusterRunList *list) { free(list); }

bool AppendRuns(ClusterRunList *&list, uint32_t &capacity, const ClusterRun *runs, uint32_t count)
{
    if (!list)
        return false;
    if (count == 0)
        return true;
    if (list->runCount > 0) {
        ClusterRun &last = list->runs()[list->runCount - 1];
        const ClusterRun &next = runs[0];
        // The two length tests keep both sums from wrapping. For example {length 4, first 10}
        // followed by {2, 14} becomes {6, 10}.
        if (IsReal(last) && IsReal(next) && last.length <= ~0ull - last.firstCluster &&
            last.firstCluster + last.length == next.firstCluster && next.length <= ~0ull - last.length) {
            last.length += next.length;
            ++runs;
            if (--count == 0)
                return true;
        }
    }
    const uint64_t needed = uint64_t(list->runCount) + count;
    // A list that would become exactly full also moves: 7 runs plus 3 with capacity 10 gives a
    // block for 18.
    if (needed >= capacity) {
        const uint64_t grown = needed + 8;
        if (grown > UINT32_MAX)
            return false;
        const size_t bytes = BlockBytes(grown);
        if (bytes == 0)
            return false;
        auto *moved = static_cast<ClusterRunList *>(calloc(1, bytes));
        if (!moved)
            return false;
        memcpy(moved, list, sizeof(ClusterRunList) + size_t(list->runCount) * sizeof(ClusterRun));
        // The old block goes before the new runs are copied, so runs must not point into list.
        free(list);
        list = moved;
        capacity = uint32_t(grown);
    }
    memcpy(list->runs() + list->runCount, runs, size_t(count) * sizeof(ClusterRun));
    list->runCount += count;
    return true;
}

uint64_t SumRunLengths(const ClusterRunList *list)
{
    uint64_t sum = 0;
    if (!list)
        return 0;
    for (uint32_t i = 0; i < list->runCount; ++i) {
        if (list->runs()[i].length > ~0ull - sum)
            return ~0ull;
        sum += list->runs()[i].length;
    }
    return sum;
}

bool ReleaseRunsInBitmap(const ClusterRunList *list, uint8_t *bitmap, uint64_t bitCount,
                         FreeExtentIndex *index)
{
    if (!list || list->totalClusters == 0)
        return true;
    const ClusterRun *runs = list->runs();
    // All runs are checked before the first bit changes, so a bad run cannot leave the bitmap half
    // released. The subtraction avoids a wrapping sum: with bitCount 100, a run of 11 from cluster
    // 90 fails because only 10 bits remain.
    for (uint32_t i = 0; i < list->runCount; ++i) {
        if (!IsReal(runs[i]))
            continue;
        if (runs[i].firstCluster > bitCount || runs[i].length > bitCount - runs[i].firstCluster)
            return false;
    }
    for (uint32_t i = 0; i < list->runCount; ++i) {
        if (IsReal(runs[i]))
            BitmapClearRange(bitmap, bitCount, runs[i].firstCluster, runs[i].length, index);
    }
    return true;
}
