// Cluster runs: where a file's data lies on a volume, as a list of (length, first cluster).
#pragma once
#include <cstdint>

// First cluster of a sparse run: the run's clusters have no storage and read as zeros.
constexpr uint64_t kSparseCluster = ~0ull;

struct ClusterRun {
    uint64_t length;        // clusters
    uint64_t firstCluster;  // kSparseCluster for a sparse run

    friend bool operator==(const ClusterRun &, const ClusterRun &) = default;
};

// One heap block: this header, then the runs. The capacity is not stored here; the owner
// keeps it beside the pointer (AppendRuns updates both). Free with FreeClusterRunList.
struct ClusterRunList {
    uint32_t runCount;  // runs in use
    uint32_t reserved;
    uint64_t totalClusters;  // sum of the run lengths, kept by the list's builder
    uint64_t dataSize;       // bytes of data the runs hold; 0 when the builder has none

    ClusterRun *runs() { return reinterpret_cast<ClusterRun *>(this + 1); }
    const ClusterRun *runs() const { return reinterpret_cast<const ClusterRun *>(this + 1); }
};
static_assert(sizeof(ClusterRunList) == 24, "runs follow a 24-byte header");

// A zeroed list with room for capacity runs; null when memory runs out or the size does
// not fit the address space.
ClusterRunList *NewClusterRunList(uint32_t capacity);
// Frees a list made by NewClusterRunList or AppendRuns; null is ignored.
void FreeClusterRunList(ClusterRunList *list);

// Appends count runs to list. A first new run that continues the list's last run (both
// real, last.first + last.length == new.first) is merged into it. When the runs do not fit
// below the capacity, the list moves to a new block with 8 spare runs and list and capacity
// are replaced. totalClusters and dataSize are left unchanged.
// Returns false when memory runs out (a merge already made stays) or when list is null.
bool AppendRuns(ClusterRunList *&list, uint32_t &capacity, const ClusterRun *runs, uint32_t count);

// Sum of the run lengths of the list (sparse runs included); ~0 when it overflows.
uint64_t SumRunLengths(const ClusterRunList *list);

// Clears the bitmap bits of every real run of list, for a bitmap of bitCount bits.
// Nothing is done when the list's totalClusters is 0. When any real run does not lie
// wholly below bitCount, nothing is cleared and the result is false; otherwise true.
// An index of the bitmap's free extents, when given, is updated the same way.
class FreeExtentIndex;
bool ReleaseRunsInBitmap(const ClusterRunList *list, uint8_t *bitmap, uint64_t bitCount,
                         FreeExtentIndex *index = nullptr);
