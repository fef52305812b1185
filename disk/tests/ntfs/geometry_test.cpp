/*
 * Checks how an NTFS boot sector is turned into sector, cluster, record and index block sizes, and
 * which values are refused. Each row of one table is written into an otherwise zero 512-byte
 * sector, decoded, and compared with the sizes in the row. The return value is 0 for an accepted
 * sector and 1 for a refused one.
 */
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsgeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(NtfsGeometry, DecodesAndChecksBootFields)
{
    // Two codings meet here. Sectors per cluster is a plain power of two up to 0x80, and above
    // that a negative exponent: 0xF8 is -8, so 2^8 sectors of 512 bytes make 128 KiB. Record and
    // index sizes count clusters when positive and are 2^n bytes when negative: 0xF6 is -10, so
    // 1024 bytes.
    struct Case {
        uint16_t bytesPerSector;
        uint8_t sectorsPerCluster, record, index;
        uint32_t cluster, recordSize, indexSize;  // cluster 0: refused
    } cases[] = {
        {512, 8, 0xF6, 1, 4096, 1024, 4096},
        {512, 1, 0xF6, 0xF4, 512, 1024, 4096},
        {512, 0x80, 0xF6, 0xF4, 64 << 10, 1024, 4096},
        {512, 0xF8, 0xF6, 0xF4, 128 << 10, 1024, 4096},  // 2^8 sectors
        {512, 0xF4, 0xF6, 0xF4, 2 << 20, 1024, 4096},    // 2^12 sectors
        {4096, 0xF8, 0xF4, 0xF4, 1 << 20, 4096, 4096},
        {4096, 0xF7, 0xF4, 0xF4, 2 << 20, 4096, 4096},
        {512, 0xFF, 0xF7, 0xF0, 1024, 512, 64 << 10},
        {1024, 2, 1, 2, 2048, 2048, 4096},
        {512, 0xF3, 0xF6, 0xF4, 0, 0, 0},   // 4 MiB clusters
        {4096, 0xF6, 0xF4, 0xF4, 0, 0, 0},  // 4 MiB clusters
        {512, 0x81, 0xF6, 0xF4, 0, 0, 0},   // 2^127 sectors
        {512, 0, 0xF6, 0xF4, 0, 0, 0},
        {512, 3, 0xF6, 0xF4, 0, 0, 0},
        {512, 0x7F, 0xF6, 0xF4, 0, 0, 0},
        {256, 8, 0xF6, 0xF4, 0, 0, 0},
        {8192, 1, 0xF6, 0xF4, 0, 0, 0},
        {1536, 1, 0xF6, 0xF4, 0, 0, 0},
        {0, 8, 0xF6, 0xF4, 0, 0, 0},
        {512, 8, 0xF8, 1, 0, 0, 0},  // 256-byte records
        {512, 8, 0xEF, 1, 0, 0, 0},  // 128 KiB records
        {512, 8, 0x80, 1, 0, 0, 0},  // 2^128
        {512, 8, 0, 1, 0, 0, 0},
        {512, 8, 0xF6, 0xE0, 0, 0, 0},  // 4 GiB blocks
        {512, 0xF8, 1, 0xF4, 0, 0, 0},  // one 128 KiB cluster per record
        {512, 8, 0xF6, 3, 0, 0, 0},     // 12 KiB blocks
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytesPerSector << " " << int(c.sectorsPerCluster) << " "
                                        << int(c.record) << " " << int(c.index));
        std::vector<uint8_t> boot(512, 0);
        NtfsPut16(&boot[11], c.bytesPerSector);
        boot[13] = c.sectorsPerCluster;
        // Not a multiple of the larger cluster sizes, so the cluster count must round down: with 8
        // sectors per cluster, 1000003 / 8 gives 125000.
        NtfsPut64(&boot[40], 1000003);
        NtfsPut64(&boot[48], 4);
        boot[64] = c.record;
        boot[68] = c.index;
        NtfsGeometry g{};
        const uint32_t rc = ReadNtfsGeometry(boot.data(), g);
        if (c.cluster == 0) {
            EXPECT_EQ(rc, 1u);
            continue;
        }
        ASSERT_EQ(rc, 0u);
        EXPECT_EQ(g.bytesPerSector, c.bytesPerSector);
        EXPECT_EQ(g.clusterSize, c.cluster);
        EXPECT_EQ(g.sectorsPerCluster, c.cluster / c.bytesPerSector);
        EXPECT_EQ(g.mftRecordSize, c.recordSize);
        EXPECT_EQ(g.indexBlockSize, c.indexSize);
        EXPECT_EQ(g.totalSectors, 1000003u);
        EXPECT_EQ(g.totalClusters, 1000003u / g.sectorsPerCluster);
        EXPECT_EQ(g.mftCluster, 4u);
    }
}

}  // namespace
