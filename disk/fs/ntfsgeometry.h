// The layout of an NTFS volume, read and checked from its boot sector.
#pragma once
#include <cstdint>

constexpr uint32_t kNtfsMaxClusterSize = 2u * 1024 * 1024;
constexpr uint32_t kNtfsMinRecordSize = 512;
constexpr uint32_t kNtfsMaxRecordSize = 64u * 1024;

struct NtfsGeometry {
    uint32_t bytesPerSector;     // 512 .. 4096, a power of two
    uint32_t sectorsPerCluster;  // a power of two
    uint32_t clusterSize;        // bytes, at most 2 MiB
    uint32_t mftRecordSize;      // bytes, a power of two from 512 to 64 KiB
    uint32_t indexBlockSize;     // bytes, likewise
    uint64_t totalSectors;       // u64 at 40
    uint64_t totalClusters;      // totalSectors / sectorsPerCluster
    uint64_t mftCluster;         // u64 at 48
};

// Sectors per cluster from boot byte 13: values up to 0x80 are the count, a value v above
// 0x80 stands for 2^(256 - v). Returns 0 when the count is not a power of two or its
// exponent is above 31.
uint32_t DecodeNtfsSectorsPerCluster(uint8_t v);

// Reads the geometry from the first 512 bytes of an NTFS volume (bytes per sector u16 at
// 11, sectors per cluster at 13, total sectors at 40, MFT cluster at 48, clusters per MFT
// record at 64 and per index block at 68). Returns 0 with out filled, or 1 when bytes per
// sector is not a power of two from 512 to 4096, sectors per cluster is not a power of
// two, the cluster size exceeds 2 MiB, or a record or block size is not a power of two
// from 512 to 64 KiB. The signature is not looked at.
uint32_t ReadNtfsGeometry(const uint8_t *sector, NtfsGeometry &out);
