/*
 * Turns the raw parameter block of a boot sector into a checked FatGeometry. ReadFatGeometry
 * validates the basic fields, derives the region starts from them, takes the width from the
 * cluster count and only then checks the fields whose meaning depends on the width. FatCapacity
 * and FatEntryCount supply the bound on cluster numbers.
 */
#include "disk/fs/fatgeometry.h"

namespace {

uint32_t U16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t *p) { return U16(p) | U16(p + 2) << 16; }

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

uint64_t FatCapacity(FatWidth width, uint64_t fatBytes)
{
    switch (width) {
    // A FAT12 entry takes one and a half bytes, so 512 bytes hold 341 whole entries.
    case FatWidth::Fat12: return fatBytes * 2 / 3;
    case FatWidth::Fat16: return fatBytes / 2;
    case FatWidth::Fat32: return fatBytes / 4;
    }
    return 0;
}

uint32_t FatEntryCount(FatWidth width, uint64_t fatBytes, uint64_t dataClusters)
{
    uint64_t n = FatCapacity(width, fatBytes);
    // Cluster numbers start at 2, so dataClusters clusters need entries up to dataClusters + 1.
    if (dataClusters + 2 < n)
        n = dataClusters + 2;
    return n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
}

bool ReadFatGeometry(const uint8_t *s, FatGeometry &out)
{
    FatGeometry g{};
    g.bytesPerSector = U16(s + 11);
    g.sectorsPerCluster = s[13];
    g.reservedSectors = U16(s + 14);
    g.fatCount = s[16];
    g.rootEntries = U16(s + 17);
    const uint32_t total16 = U16(s + 19);
    const uint32_t fat16 = U16(s + 22);
    const uint32_t total32 = U32(s + 32);
    const uint32_t fat32 = U32(s + 36);

    if (g.bytesPerSector != 512 && g.bytesPerSector != 1024 && g.bytesPerSector != 2048 &&
        g.bytesPerSector != 4096)
        return false;
    if (!IsPowerOfTwo(g.sectorsPerCluster) || g.sectorsPerCluster > 128)
        return false;
    if (g.reservedSectors == 0 || g.fatCount == 0)
        return false;
    // The 16-bit fields win when they are set; zero there means that the 32-bit field holds the
    // value.
    g.totalSectors = total16 != 0 ? total16 : total32;
    g.fatSectors = fat16 != 0 ? fat16 : fat32;
    if (g.totalSectors == 0 || g.fatSectors == 0)
        return false;
    // Rounded up to whole sectors: 512 entries of 32 bytes take 32 sectors of 512 bytes. FAT32 has
    // 0 entries and so 0 sectors.
    g.rootDirSectors = uint32_t((uint64_t(g.rootEntries) * 32 + g.bytesPerSector - 1) / g.bytesPerSector);
    g.firstRootDirSector = g.reservedSectors + uint64_t(g.fatCount) * g.fatSectors;
    g.firstDataSector = g.firstRootDirSector + g.rootDirSectors;
    if (g.firstDataSector >= g.totalSectors)
        return false;
    // Sectors at the end that do not fill a cluster are dropped.
    const uint64_t clusters = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
    if (clusters == 0 || clusters > 0x0FFFFFF5)
        return false;
    g.dataClusters = uint32_t(clusters);
    g.width = clusters < 4085 ? FatWidth::Fat12 : clusters < 65525 ? FatWidth::Fat16 : FatWidth::Fat32;

    if (g.width == FatWidth::Fat32) {
        if (g.rootEntries != 0 || fat16 != 0)
            return false;
        g.rootCluster = U32(s + 44);
        g.fsInfoSector = U16(s + 48);
        g.backupBootSector = U16(s + 50);
    } else if (g.rootEntries == 0) {
        return false;
    }
    g.entryCount = FatEntryCount(g.width, uint64_t(g.fatSectors) * g.bytesPerSector, clusters);
    // Entries 0 and 1 are reserved, so fewer than 3 entries leave no usable cluster.
    if (g.entryCount < 3)
        return false;
    if (g.width == FatWidth::Fat32 && (g.rootCluster < 2 || g.rootCluster >= g.entryCount))
        return false;
    // out is written only here, so a failed read leaves the caller's geometry unchanged.
    out = g;
    return true;
}
