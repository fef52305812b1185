// A two-bay simulated dock over pattern images, each with one MBR partition (bay 1: letter
// E, bay 2: letter F), opened into the bay slots, with the run tables made and the two
// contexts of the bays' volumes prepared.
#pragma once
#include "app/engine/dock/bayslots.h"
#include "app/engine/engine.h"
#include "app/engine/datapath/datapath.h"
#include "app/engine/dock/dockcommands.h"
#include "app/engine/datapath/runrecords.h"
#include "disk/device/device.h"
#include "disk/device/devicelists.h"
#include "disk/device/hotplug.h"
#include "tests/support/diskimage.h"
#include "tests/support/simdockstart.h"
#include "tests/support/tempfolder.h"
#include "sim/simdock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace datapath {

constexpr uint32_t kSector = 512;
constexpr uint64_t kPartitionStart = 2048;  // sectors: the volume starts at 1 MiB
constexpr uint64_t kVolumeOffset = kPartitionStart * kSector;

// Index of the first byte where two images differ; their size when they are equal.
inline size_t FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i == n && a.size() == b.size() ? a.size() : i;
}

class DockFixture : public ::testing::Test {
protected:
    // Loads the dock with volumes of volumeSectors sectors; `dock` holds extra keys of the
    // [dock] section (strict=1). Opens the dock, makes the run tables and prepares the
    // contexts E (bay 0, fsCode fsE) and F (bay 1, fsCode fsF) with open bay disks.
    // extraSectors > 0 adds a second partition on bay 1 behind the first, letter G.
    void Load(uint64_t volumeSectors, const std::string &dock = "", uint64_t extraSectors = 0)
    {
        StartCopyEngine();
        folder = ProcessTempFolder("datapath");
        for (int bay = 1; bay <= 2; ++bay) {
            std::vector<uint8_t> &image = images[bay];
            uint64_t extra = bay == 1 ? extraSectors : 0;
            image.resize(size_t((kPartitionStart + volumeSectors + extra) * kSector));
            for (size_t i = 0; i < image.size(); ++i)
                image[i] = Pattern(bay, i);
            memset(image.data(), 0, kSector);
            const uint32_t start = uint32_t(kPartitionStart), count = uint32_t(volumeSectors);
            if (extra)
                PutMbr(image.data(), {{0x07, start, count}, {0x07, start + count, uint32_t(extra)}});
            else
                PutMbr(image.data(), {{0x07, start, count}});
            if (bootSectors[bay].size() == kSector)
                memcpy(&image[size_t(kVolumeOffset)], bootSectors[bay].data(), kSector);
            paths[bay] = folder + "\\bay" + std::to_string(bay) + ".img";
            WriteFileBytes(paths[bay], image);
        }
        ASSERT_NO_FATAL_FAILURE(
            StartSimulatedDock(TwoBayDockText(kSector, dock + "\n", "EG"), folder, &installed));
        ASSERT_EQ(BaySlots[0].disk, DiskOfBay(1));
        ASSERT_EQ(BaySlots[1].disk, DiskOfBay(2));
        ASSERT_TRUE(AllocRunTables());
        Prepare('E', 0);
        Prepare('F', 1);
        ASSERT_TRUE(OpenBayDisk(0));
        ASSERT_TRUE(OpenBayDisk(1));
        SimClearCommandLog();
    }

    void Prepare(char letter, int bay)
    {
        VolumeContext &c = Context(letter);
        c.letter = uint8_t(letter);
        c.bayIndex = bay;
        c.partitionOffset = int64_t(kVolumeOffset);
        c.fsCode = 7;
        c.clusterSize = 4096;
    }

    static VolumeContext &Context(char letter) { return RunVolumeContexts[letter - 'A']; }

    static clDisk *DiskOfBay(int bay) { return SimBayDisk(bay); }

    // The image of a bay (1 or 2) as it is on the disk now.
    std::vector<uint8_t> Now(int bay) const { return ReadFileBytes(paths[bay]); }

    void TearDown() override
    {
        SetCopyCancelTest(nullptr);
        const SimLeakReport leaks = StopSimulatedDock(&installed);
        EXPECT_TRUE(leaks.Clean()) << leaks.details;
        for (int bay = 1; bay <= 2; ++bay)
            if (!paths[bay].empty())
                DeleteFileA(paths[bay].c_str());
    }

    std::string folder;
    std::string paths[3];
    std::vector<uint8_t> images[3];
    std::vector<uint8_t> bootSectors[3];  // written at the volume start when 512 bytes
    bool installed = false;
};

}  // namespace datapath
