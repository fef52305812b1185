// Helpers shared by the FAT volume writer's files (load and search; update and flush).
#pragma once
#include "app/engine/fat/fatvolume.h"
#include "foundation/errors.h"

#include <cstdint>

namespace fatvolume {

inline FatWidth Width(const FatVolumeData &v) { return v.geometry.width; }

// The fsData of a node as a folder's or a file's; null when it is not one.
FatDirData *DirDataOf(const FileNode *node);
FatFileData *FileDataOf(const FileNode *node);

// Clusters needed for size bytes.
inline uint64_t ClustersFor(uint64_t size, uint32_t clusterSize)
{
    return size == 0 ? 0 : (size - 1) / clusterSize + 1;
}

// The chain from first as byte runs with the given data size. *clusters gets its length.
// 0, 1 for a broken chain or a length above limit clusters, 1450.
DWORD ChainToByteRuns(const FatVolumeData &v, uint32_t first, uint64_t dataSize, ByteRunList **out,
                      uint32_t *clusters);

// Successor of cluster c in the table, or 0 when c ends or breaks its chain.
uint32_t NextCluster(const FatVolumeData &v, uint32_t c);

// Counts a matched directory entry (or the FAT32 root) whose first cluster is cluster.
void CountEntryReference(FatVolumeData &v, uint64_t cluster);

}  // namespace fatvolume
