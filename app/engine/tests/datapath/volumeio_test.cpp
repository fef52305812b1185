// The run records, metadata reads and writes on a locked volume, and the boot-sector read.
#include "dockfixture.h"
#include "recorder.h"

#include "disk/device/storageio.h"

namespace datapath {
namespace {

// Checks the run tables and byte-run lists on their own, then moves data through volume E of the
// simulated dock and compares it with whole disk images. Transfer offsets count from the start of
// the volume, while image indices count from the start of the disk, hence the added kVolumeOffset.
// The fixture tests call Load and then EnterDockMode before they take a context. Recorders sit in
// inner blocks where a later one follows, so that each is gone before the next hooks the table.
TEST(RunRecords, InitialStateAndTables)
{
    VolumeContext c;
    // Filled with junk so that a checked field the init leaves alone fails its expectation instead
    // of passing by luck.
    memset(&c, 0x5A, sizeof c);
    InitVolumeContext(&c);
    EXPECT_EQ(c.letter, 0);
    EXPECT_EQ(c.bayIndex, -1);
    EXPECT_EQ(c.partitionOffset, -1);
    EXPECT_EQ(c.volumeHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(c.fsCode, 0);
    EXPECT_EQ(c.volumeData, nullptr);
    EXPECT_EQ(c.clusterSize, 0u);
    EXPECT_EQ(c.clustersReleased, 0u);
    EXPECT_EQ(c.clustersNeeded, 0u);
    for (CopyPair *head : c.pairLists)
        EXPECT_EQ(head, nullptr);
    // Has no expectation: returning at all shows that null is accepted.
    InitVolumeContext(nullptr);

    ASSERT_TRUE(AllocRunTables());
    BayDisk *disks = RunBayDisks;
    VolumeContext *contexts = RunVolumeContexts;
    // A mark that would be lost if the second AllocRunTables rebuilt or reset the table.
    contexts[3].letter = 'D';
    ASSERT_TRUE(AllocRunTables());  // existing tables are kept
    EXPECT_EQ(RunBayDisks, disks);
    EXPECT_EQ(RunVolumeContexts[3].letter, 'D');
    for (int bay = 0; bay < kRunBayCount; ++bay) {
        ASSERT_EQ(RunBayDisk(bay), &disks[bay]);
        EXPECT_EQ(disks[bay].diskNumber, -1);
        EXPECT_EQ(disks[bay].diskHandle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(disks[bay].sectorSize, 0u);
    }
    EXPECT_EQ(RunBayDisk(2), nullptr);
    EXPECT_EQ(RunBayDisk(-1), nullptr);
    // The local pointers disks and contexts dangle from here on, so the checks below look at the
    // globals.
    FreeRunTables();
    EXPECT_EQ(RunBayDisks, nullptr);
    EXPECT_EQ(RunVolumeContexts, nullptr);
    EXPECT_EQ(RunBayDisk(0), nullptr);

    ByteRunList *list = NewByteRunList(3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->runCount, 3u);
    // The last of the three runs is read, so the zeroing has to reach the end of the list.
    EXPECT_EQ(list->runs()[2].fileEnd, 0u);
    FreeByteRunList(list);
    EXPECT_EQ(NewByteRunList(0xFFFFFFFFu), nullptr);  // does not fit a 32-bit address space
}

class VolumeIo : public DockFixture {};

TEST_F(VolumeIo, PiecesOfAtMostOneMebibyte)
{
    Load(8192);  // 4 MiB volumes
    EnterDockMode();
    VolumeContext &e = Context('E');
    // 0x281000 bytes split into 0x100000, 0x100000 and 0x81000. The transfer starts three sectors
    // in, so the pieces are counted from its own start and not from 1 MiB boundaries of the
    // volume.
    const uint32_t count = 0x280000 + 4096;  // two whole pieces and a part
    const uint64_t at = 3 * kSector;
    std::vector<uint8_t> got(count);
    {
        Recorder rec;
        ASSERT_EQ(VolumeRead(&e, at, got.data(), count), 0u);
        std::vector<DWORD> expected = {0x100000, 0x100000, 0x80000 + 4096};
        EXPECT_EQ(rec.Sizes(DeviceCall::Read), expected);
    }
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(got[i], images[1][kVolumeOffset + at + i]) << "byte " << i;

    std::vector<uint8_t> data(count);
    // i * 31 alone repeats every 256 bytes. The shifted term adds one per 4096 bytes, so byte 0 is
    // 0 and byte 4096 is 1, and misplaced blocks within a mebibyte show up.
    for (uint32_t i = 0; i < count; ++i)
        data[i] = uint8_t(i * 31 + (i >> 12));
    {
        Recorder rec;
        ASSERT_EQ(VolumeWrite(&e, at, data.data(), count), 0u);
        std::vector<DWORD> expected = {0x100000, 0x100000, 0x80000 + 4096};
        EXPECT_EQ(rec.Sizes(DeviceCall::Write), expected);
    }
    // The whole disk is compared, so a write outside the range is caught as well. FirstDifference
    // gives the size when nothing differs.
    std::vector<uint8_t> expected = images[1];
    memcpy(&expected[size_t(kVolumeOffset + at)], data.data(), count);
    EXPECT_EQ(FirstDifference(Now(1), expected), expected.size());
    EXPECT_EQ(FirstDifference(Now(2), images[2]), images[2].size());

    // Nothing to move: no call at all.
    Recorder rec;
    // The null buffer passes because the count is 0; with bytes to move it is kErrorBadParameter,
    // as the next test checks.
    EXPECT_EQ(VolumeRead(&e, 0, nullptr, 0), 0u);
    EXPECT_EQ(VolumeWrite(&e, 0, nullptr, 0), 0u);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(VolumeIo, FailuresEndTheTransfer)
{
    Load(8192);
    EnterDockMode();
    VolumeContext &e = Context('E');
    // The volume is 0x400000 bytes long. The first read below starts at 0x2FF000: its first piece
    // ends at 0x3FF000 and fits, and the second asks for 0x100000 where 0x1000 are left.
    const uint64_t volumeBytes = 8192ull * kSector;
    std::vector<uint8_t> buffer(0x300000, 0xEE);

    // A read running past the end of the volume comes back short: an error, never data.
    EXPECT_EQ(VolumeRead(&e, volumeBytes - 0x100000 - 4096, buffer.data(), 0x200000), kErrorInconsistent);
    EXPECT_EQ(VolumeRead(&e, volumeBytes, buffer.data(), kSector), kErrorInconsistent);
    // The last sector ends exactly at the volume's end and is still readable.
    EXPECT_EQ(VolumeRead(&e, volumeBytes - kSector, buffer.data(), kSector), 0u);

    // The second piece's write fails: its error, the first piece stays written.
    SimFaultSwitches().failWriteAt = 2;
    std::vector<uint8_t> ones(0x300000, 0x11);
    {
        Recorder rec;
        EXPECT_EQ(VolumeWrite(&e, 0, ones.data(), 0x300000), DWORD(ERROR_IO_DEVICE));
        // Three pieces were due. The failed second one is logged, and the third is never asked
        // for.
        EXPECT_EQ(rec.Sizes(DeviceCall::Write).size(), 2u);
    }
    std::vector<uint8_t> expected = images[1];
    // Only the first mebibyte changes, so the failed piece must leave nothing on the disk.
    memset(&expected[size_t(kVolumeOffset)], 0x11, 0x100000);
    EXPECT_EQ(FirstDifference(Now(1), expected), expected.size());

    // A closed volume handle, null arguments.
    VolumeContext closed;
    // The init leaves INVALID_HANDLE_VALUE, which is reported as a missing file and not as a bad
    // parameter.
    InitVolumeContext(&closed);
    EXPECT_EQ(VolumeRead(&closed, 0, buffer.data(), kSector), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(VolumeWrite(&closed, 0, buffer.data(), kSector), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(VolumeRead(nullptr, 0, buffer.data(), kSector), kErrorBadParameter);
    EXPECT_EQ(VolumeRead(&e, 0, nullptr, kSector), kErrorBadParameter);
    EXPECT_EQ(VolumeWrite(&e, 0, nullptr, kSector), kErrorBadParameter);
}

// Holds just the name at offset 3, padded with spaces to 8 bytes, and the 55 AA signature in the
// last two bytes. The rest is zero, and the read accepts that.
std::vector<uint8_t> NtfsBootSector()
{
    std::vector<uint8_t> s(kSector, 0);
    memcpy(&s[3], "NTFS    ", 8);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

TEST_F(VolumeIo, BootSectorOfTheExpectedFileSystem)
{
    // Set before Load, so that it is on the disk when volume E is read.
    bootSectors[1] = NtfsBootSector();
    Load(2048);
    EnterDockMode();
    VolumeContext &e = Context('E');
    VolumeContext &f = Context('F');  // pattern bytes: no boot sector

    struct Case {
        const char *what;
        VolumeContext *context;
        uint8_t fsCode;
        DWORD error;
    } cases[] = {
        {"ntfs as expected", &e, 7, 0},
        {"ntfs where FAT16 was expected", &e, 6, kErrorInconsistent},
        {"no boot sector", &f, 7, kErrorInconsistent},
    };
    for (const Case &c : cases) {
        c.context->fsCode = c.fsCode;
        // A start value no case expects, so success has to store 0 itself.
        DWORD error = 12345;
        uint8_t *sector = ReadVolumeBootSector(c.context, &error);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(sector != nullptr, c.error == 0) << c.what;
        if (sector) {
            EXPECT_EQ(memcmp(sector, bootSectors[1].data(), kSector), 0) << c.what;
        }
        // The caller owns the returned sector and releases it with free, which also takes the null
        // of a failed case.
        free(sector);
    }

    // Contexts the read cannot serve: no bay disk, an odd bay sector size, a closed handle.
    e.fsCode = 7;
    DWORD error = 0;
    // The copies below take over fsCode 7, which matches the sector on E, so each failure comes
    // from the one field changed and not from the file system check.
    VolumeContext noBay = e;
    noBay.bayIndex = -1;
    EXPECT_EQ(ReadVolumeBootSector(&noBay, &error), nullptr);
    EXPECT_EQ(error, kErrorBadParameter);
    RunBayDisk(0)->sectorSize = 256;
    EXPECT_EQ(ReadVolumeBootSector(&e, &error), nullptr);
    EXPECT_EQ(error, kErrorBadParameter);
    // The bay entry is shared through the run tables, so it is restored before the next case,
    // which must fail on its handle alone.
    RunBayDisk(0)->sectorSize = kSector;
    VolumeContext closed = e;
    closed.volumeHandle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(ReadVolumeBootSector(&closed, &error), nullptr);
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
    // The error pointer may be null too.
    EXPECT_EQ(ReadVolumeBootSector(nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace datapath
