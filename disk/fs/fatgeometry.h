// The layout of a FAT volume, read and checked from its boot sector's parameter block.
#pragma once
#include <cstdint>

enum class FatWidth : uint8_t { Fat12 = 12, Fat16 = 16, Fat32 = 32 };

struct FatGeometry {
    FatWidth width;              // decided by dataClusters: < 4085, < 65525, else FAT32
    uint32_t bytesPerSector;     // 512, 1024, 2048 or 4096
    uint32_t sectorsPerCluster;  // a power of two up to 128
    uint32_t reservedSectors;    // at least 1; the first FAT starts here
    uint32_t fatCount;           // at least 1
    uint32_t fatSectors;         // sectors of one FAT
    uint32_t rootEntries;        // FAT12/16 root directory entries; 0 on FAT32
    uint32_t rootDirSectors;     // sectors of the FAT12/16 root directory
    uint64_t totalSectors;
    uint64_t firstRootDirSector;  // FAT12/16
    uint64_t firstDataSector;     // cluster 2 starts here
    uint32_t dataClusters;
    uint32_t rootCluster;       // FAT32
    uint32_t fsInfoSector;      // FAT32; the raw field (ResetFsInfo checks it)
    uint32_t backupBootSector;  // FAT32; the raw field
    // Valid clusters are 2 .. entryCount - 1: min(FAT capacity, dataClusters + 2).
    uint32_t entryCount;
};

// Reads the parameter block of a 512-byte boot sector. False when a field is out of range,
// the metadata does not fit the volume, the FAT cannot hold a single data cluster, the
// cluster count does not fit the type, or the layout contradicts the type (a FAT32 volume
// with a fixed root directory, a FAT12/16 volume without one, a FAT32 root cluster outside
// the volume). The boot signature and type labels are not looked at.
bool ReadFatGeometry(const uint8_t *sector, FatGeometry &out);

// Entries a FAT of fatBytes bytes can hold at width.
uint64_t FatCapacity(FatWidth width, uint64_t fatBytes);
// The entry count that bounds every chain operation: min(capacity of fatBytes, dataClusters
// + 2), at most 2^32 - 1.
uint32_t FatEntryCount(FatWidth width, uint64_t fatBytes, uint64_t dataClusters);
