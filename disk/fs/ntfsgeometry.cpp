/*
 * Turns an NTFS boot sector into a checked set of volume sizes. The sizes build on each other:
 * bytes per sector and sectors per cluster give the cluster size, which both record sizes need.
 * Any failure returns before the caller's struct is written.
 */
#include "disk/fs/ntfsgeometry.h"

#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsrecord.h"

namespace {

bool IsRecordSize(uint32_t size)
{
    return NtfsIsPowerOfTwo(size) && size >= kNtfsMinRecordSize && size <= kNtfsMaxRecordSize;
}

}  // namespace

uint32_t DecodeNtfsSectorsPerCluster(uint8_t v)
{
    if (v > 0x80) {
        // 0xF4 gives shift 12, so 4096 sectors; 0xE0 would need shift 32 and gives 0.
        const uint32_t shift = 256u - v;
        return shift > 31 ? 0 : uint32_t(1) << shift;
    }
    return NtfsIsPowerOfTwo(v) ? v : 0;
}

uint32_t ReadNtfsGeometry(const uint8_t *sector, NtfsGeometry &out)
{
    NtfsGeometry g{};
    g.bytesPerSector = NtfsGet16(sector + 11);
    if (!NtfsIsPowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 512 || g.bytesPerSector > 4096)
        return 1;
    g.sectorsPerCluster = DecodeNtfsSectorsPerCluster(sector[13]);
    if (g.sectorsPerCluster == 0)
        return 1;
    // Multiplied in 64 bits, since 4096 * 2^31 does not fit in 32.
    const uint64_t clusterSize = uint64_t(g.bytesPerSector) * g.sectorsPerCluster;
    if (clusterSize > kNtfsMaxClusterSize)
        return 1;
    g.clusterSize = uint32_t(clusterSize);
    g.mftRecordSize = DecodeNtfsRecordSize(int8_t(sector[64]), g.clusterSize);
    g.indexBlockSize = DecodeNtfsRecordSize(int8_t(sector[68]), g.clusterSize);
    if (!IsRecordSize(g.mftRecordSize) || !IsRecordSize(g.indexBlockSize))
        return 1;
    g.totalSectors = NtfsGet64(sector + 40);
    g.totalClusters = g.totalSectors / g.sectorsPerCluster;
    g.mftCluster = NtfsGet64(sector + 48);
    out = g;
    return 0;
}
