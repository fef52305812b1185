// Test helpers for disk image files: the partition table of a test disk, whole-file reads and
// writes, and a byte pattern that differs between the bays and from sector to sector.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// One primary partition of a test disk's MBR.
struct MbrEntry {
    uint8_t type;          // partition type (0x07 NTFS, 0x06 FAT16, 0x0C FAT32)
    uint32_t startSector;  // first sector
    uint32_t sectorCount;  // sectors
};

// Writes the entries into the partition slots of a disk's first sector (at least 512 bytes),
// from the first slot on (at most four), and the boot signature.
inline void PutMbr(uint8_t *sector, std::initializer_list<MbrEntry> entries)
{
    int slot = 0;
    for (const MbrEntry &entry : entries) {
        if (slot == 4)
            break;
        uint8_t *e = sector + 446 + 16 * slot++;
        e[4] = entry.type;
        memcpy(e + 8, &entry.startSector, 4);
        memcpy(e + 12, &entry.sectorCount, 4);
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

// Byte i of a bay's pattern image: differs between the bays and from sector to sector.
inline uint8_t Pattern(int bay, uint64_t i)
{
    return uint8_t((i * 7 + (i >> 9) * 13 + uint64_t(bay) * 101) ^ (bay == 1 ? 0x5A : 0xC3));
}

// A file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// Writes the bytes as the whole file (a fatal test failure when that fails).
inline void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}
