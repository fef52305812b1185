// Drive roots: boot sectors of formatter-made images, and roots made over the simulated dock.
#include "treefixture.h"

#include "app/engine/dock/bayslots.h"
#include "disk/fs/bootsector.h"
#include "disk/device/device.h"
#include "sim/simdock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace treetest;

namespace {

// One formatter-made image: offset is the byte position of its boot sector in the image file, and
// sector and cluster are sizes in bytes that the tests compare with what IdentifyBootSector
// reports.
struct ImageRow {
    std::string name;
    std::string path;  // Windows form
    uint64_t offset = 0;
    uint32_t sector = 0;
    uint32_t cluster = 0;
};

// Only an absolute path gets the drive prefix, so "/tmp/a" becomes "Z:/tmp/a"; an empty or
// relative path comes back as it was, and the slashes are kept.
std::string WindowsPath(const std::string &unixPath)
{
    return unixPath.size() && unixPath[0] == '/' ? "Z:" + unixPath : unixPath;
}

// The rows of images.tsv; empty when the fixtures were not built.
std::vector<ImageRow> ImageRows()
{
    std::vector<ImageRow> rows;
    const char *binary = getenv("MORVANTIS_BINARY_DIR");
    if (!binary)
        return rows;
    FILE *f = fopen(WindowsPath(std::string(binary) + "/fixtures/images/images.tsv").c_str(), "r");
    if (!f)
        return rows;
    char line[2048];
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '#')
            continue;
        // Each string width in the format below is one less than its buffer, which leaves room for
        // the terminating zero. Change the two together.
        char name[256], fs[16], image[1024], manifest[1024];
        unsigned long long offset = 0, bytes = 0;
        unsigned sector = 0, cluster = 0;
        // Seven converted fields are enough, so a row without the last column still counts. A
        // blank line converts nothing and is skipped. %s stops at white space, so a path with a
        // space in it would shift the later fields.
        if (sscanf(line, "%255s %15s %1023s %llu %llu %u %u %1023s", name, fs, image, &offset, &bytes,
                   &sector, &cluster, manifest) < 7)
            continue;
        rows.push_back({name, WindowsPath(image), offset, sector, cluster});
    }
    fclose(f);
    return rows;
}

// All or nothing: a failed open, a failed seek or a short read gives an empty vector. Callers
// compare the size with what they asked for before using the data.
std::vector<uint8_t> ReadBytes(const std::string &path, uint64_t offset, uint32_t count)
{
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    out.resize(count);
    if (fseeko64(f, static_cast<off64_t>(offset), SEEK_SET) != 0 || fread(out.data(), 1, count, f) != count)
        out.clear();
    fclose(f);
    return out;
}

// The expected type comes from the image's name, so a new image must carry its FAT type there; a
// name with none of the three counts as NTFS.
uint8_t ExpectedCode(const std::string &name)
{
    if (name.find("fat12") != std::string::npos)
        return kFsFat12;
    if (name.find("fat16") != std::string::npos)
        return kFsFat16;
    if (name.find("fat32") != std::string::npos)
        return kFsFat32;
    return kFsNtfs;
}

// The result points into rows and is valid only while that vector lives unchanged. Null when no
// name matches, which includes an empty list.
const ImageRow *Row(const std::vector<ImageRow> &rows, const char *name)
{
    for (const ImageRow &r : rows)
        if (r.name == name)
            return &r;
    return nullptr;
}

TEST(BootSectorTest, FormatterImages)
{
    std::vector<ImageRow> rows = ImageRows();
    if (rows.empty())
        GTEST_SKIP() << "disk image fixtures not built";
    for (const ImageRow &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> sector = ReadBytes(r.path, r.offset, r.sector);
        // Must stop the test here, because the call below is told that r.sector bytes can be read
        // from the buffer.
        ASSERT_EQ(sector.size(), r.sector);
        RootVolumeInfo v = {};
        IdentifyBootSector(&v, sector.data(), r.sector);
        EXPECT_EQ(v.fsCode, ExpectedCode(r.name));
        EXPECT_EQ(v.clusterSize, r.cluster);
    }
}

TEST(BootSectorTest, DamagedAndShortSectors)
{
    std::vector<ImageRow> rows = ImageRows();
    const ImageRow *ntfs = Row(rows, "ntfs-s512-c4k");
    const ImageRow *fat = Row(rows, "fat16-s512-c2k-f2");
    if (!ntfs || !fat)
        GTEST_SKIP() << "disk image fixtures not built";
    const std::vector<uint8_t> ntfsSector = ReadBytes(ntfs->path, 0, 512);
    const std::vector<uint8_t> fatSector = ReadBytes(fat->path, 0, 512);
    ASSERT_EQ(ntfsSector.size(), 512u);
    ASSERT_EQ(fatSector.size(), 512u);

    // Byte 13 of a boot sector holds the sectors per cluster. Taken as a signed byte, 0xF9 is -7,
    // meaning 2^7 = 128 sectors, and 128 * 512 = 65536. 0x83 is -125, far too large an exponent,
    // so no cluster size is expected.
    const struct {
        const char *what;
        const std::vector<uint8_t> *base;
        int offset;  // byte changed, -1 for none
        uint8_t value;
        // The length told to IdentifyBootSector. The buffer itself stays 512 bytes in each row, so
        // a short read is only claimed.
        uint32_t length;
        uint8_t code;
        uint32_t cluster;
    } cases[] = {
        {"NTFS as made", &ntfsSector, -1, 0, 512, kFsNtfs, 4096},
        {"NTFS cluster count as an exponent", &ntfsSector, 13, 0xF9, 512, kFsNtfs, 65536},
        {"NTFS exponent out of range", &ntfsSector, 13, 0x83, 512, kFsOther, 0},
        {"NTFS read short", &ntfsSector, -1, 0, 511, kFsNone, 0},
        {"FAT read short", &fatSector, -1, 0, 100, kFsNone, 0},
        {"FAT without signature", &fatSector, 510, 0, 512, kFsNone, 0},
        {"FAT as made", &fatSector, -1, 0, 512, kFsFat16, 2048},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy, so that one row's changed byte does not reach the next row.
        std::vector<uint8_t> s = *c.base;
        if (c.offset >= 0)
            s[c.offset] = c.value;
        RootVolumeInfo v = {};
        // Start from junk: no row expects a cluster size of 77, so a call that left the fields
        // untouched would fail.
        v.fsCode = 0x55;
        v.clusterSize = 77;
        IdentifyBootSector(&v, s.data(), c.length);
        // kFsOther in the table means "not recognised as NTFS or FAT"; the exact code is left
        // open.
        if (c.code == kFsOther) {
            EXPECT_NE(v.fsCode, kFsNtfs);
            EXPECT_FALSE(v.fsCode == kFsFat12 || v.fsCode == kFsFat16 || v.fsCode == kFsFat32);
        } else {
            EXPECT_EQ(v.fsCode, c.code);
        }
        EXPECT_EQ(v.clusterSize, c.cluster);
    }
}

// Bay 1 holds the FAT32 disk (E:), bay 2 the NTFS disk (F:), both partitions at 1 MiB.
class SimRootTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        rows = ImageRows();
        const ImageRow *fat = Row(rows, "disk-fat32-at1m");
        const ImageRow *ntfs = Row(rows, "disk-ntfs-at1m");
        if (!fat || !ntfs)
            GTEST_SKIP() << "disk image fixtures not built";
        std::string text = "[dock]\npresent=1\n[bay1]\nimage=" + fat->path +
                           "\nletters=E\n[bay2]\nimage=" + ntfs->path + "\nletters=F\n";
        std::string error;
        ASSERT_TRUE(SimLoadDescription(text.c_str(), nullptr, &error)) << error;
        SimInstall();
        // TearDown also runs after a skip or a failed assertion above, and this flag tells it
        // whether there are slots to restore and a simulation to remove.
        installed = true;
        // BaySlots is shared by the whole program, so the old entries are kept for TearDown.
        for (int i = 0; i < kBaySlotCount; ++i) {
            saved[i] = BaySlots[i];
            BaySlots[i].sectorSize = 512;
        }
    }
    void TearDown() override
    {
        // The base class frees the trees first, so they are gone before the leak report is taken
        // and the simulated dock is removed.
        TreeTest::TearDown();
        if (installed) {
            for (int i = 0; i < kBaySlotCount; ++i)
                BaySlots[i] = saved[i];
            EXPECT_TRUE(SimGetLeakReport().Clean()) << SimGetLeakReport().details;
            SimUninstall();
            SimClear();
        }
    }
    std::vector<ImageRow> rows;
    BaySlot saved[kBaySlotCount];
    bool installed = false;
};

TEST_F(SimRootTest, RootsOfBothBays)
{
    clDrive e, f;
    e.letter = 'E';
    f.letter = 'F';
    AddBayDriveRoot(0, &e);  // tracking off: no root
    // Roots are indexed by letter from A = 0, so E is 4 and F is 5.
    EXPECT_EQ(CurrentRoots[4], nullptr);
    EXPECT_TRUE(views.log.empty());

    EnableTreeTracking();
    AddBayDriveRoot(0, &e);
    AddBayDriveRoot(1, &f);
    FileNode *re = CurrentRoots[4];
    FileNode *rf = CurrentRoots[5];
    ASSERT_TRUE(re && rf);
    EXPECT_EQ(views.log, (std::vector<std::string>{"show 0 E:", "show 1 F:"}));
    const RootVolumeInfo *ve = RootVolume(re);
    const RootVolumeInfo *vf = RootVolume(rf);
    EXPECT_EQ(ve->fsCode, kFsFat32);
    EXPECT_EQ(ve->clusterSize, 512u);
    // 1 MiB, which is 2048 sectors of 512 bytes.
    EXPECT_EQ(ve->partitionOffset, 1048576);
    EXPECT_EQ(ve->bayIndex, 0);
    EXPECT_EQ(vf->fsCode, kFsNtfs);
    EXPECT_EQ(vf->clusterSize, 4096u);
    EXPECT_EQ(vf->partitionOffset, 1048576);
    EXPECT_EQ(vf->bayIndex, 1);
    EXPECT_TRUE(re->isRoot && re->isFolder && re->existsOnDisk);
    if (re->displayName) {
        EXPECT_NE(re->displayName[0], 0);
    }
    // Same offset on different bays: two volumes, a drop is allowed both ways.
    EXPECT_TRUE(CanDropOnto(rf, re));
    EXPECT_TRUE(CanDropOnto(re, rf));
    EXPECT_EQ(FindRootByBayAndOffset(1, 1048576), rf);

    // An existing root is handed back unchanged.
    AddBayDriveRoot(1, &e);
    // The bay passed in reaches only the notification, "show 1 E:"; the root keeps bay 0 from its
    // creation.
    EXPECT_EQ(CurrentRoots[4], re);
    EXPECT_EQ(ve->bayIndex, 0);
    EXPECT_EQ(views.log.back(), "show 1 E:");

    DisableTreeTracking();
    // Ignored while tracking is off, so the root survives until the second call. After that call
    // re must not be dereferenced.
    RemoveDriveRoot(&e);
    EXPECT_EQ(CurrentRoots[4], re);
    EnableTreeTracking();
    RemoveDriveRoot(&e);
    EXPECT_EQ(CurrentRoots[4], nullptr);
    // The dash stands for the missing parent of a root.
    EXPECT_EQ(views.log.back(), "remove -/E:");
}

TEST_F(SimRootTest, WhatCannotBeRead)
{
    // An empty bay slot has no sector size: the boot sector is not read.
    BaySlots[0].sectorSize = 0;
    // The lower-case letter is folded to "E:". The partition offset below is still found, since it
    // does not depend on the slot's sector size.
    FileNode *e = GetOrCreateDriveRoot(L'e', 0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, L"E:");
    EXPECT_EQ(RootVolume(e)->fsCode, kFsNone);
    EXPECT_EQ(RootVolume(e)->clusterSize, 0u);
    EXPECT_EQ(RootVolume(e)->partitionOffset, 1048576);
    EXPECT_FALSE(SupportsFastCopy(e));

    // A sector size below 512 gives a short boot sector; the partition queries fail.
    BaySlots[1].sectorSize = 256;
    SimFaultSwitches().partitionInfoEx = true;
    SimFaultSwitches().partitionInfo = true;
    FileNode *f = GetOrCreateDriveRoot(L'F', 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(RootVolume(f)->fsCode, kFsNone);
    EXPECT_EQ(RootVolume(f)->partitionOffset, -1);
    EXPECT_FALSE(SupportsFastCopy(f));
    // Cleared before the next root, so that its offset of -1 comes from the missing volume and not
    // from the faults.
    SimFaultSwitches() = SimFaults();

    // A letter without a volume keeps the defaults.
    FileNode *g = GetOrCreateDriveRoot(L'G', 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(RootVolume(g)->fsCode, kFsNone);
    EXPECT_EQ(RootVolume(g)->partitionOffset, -1);
    // A character that is not a letter gives no root, while asking again for G with another bay
    // returns the existing node.
    EXPECT_EQ(GetOrCreateDriveRoot(L'1', 0), nullptr);
    EXPECT_EQ(GetOrCreateDriveRoot(L'G', 1), g);
}

}  // namespace
