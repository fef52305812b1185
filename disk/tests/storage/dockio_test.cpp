// Storage I/O and SCSI commands against the simulated dock's bay disks.
#include "../simbays.h"
#include "disk/device/device.h"
#include "disk/device/scsi.h"
#include "disk/device/storageio.h"
#include "foundation/textutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace simbays;

namespace {

// A disk object for a bay, made the way the enumeration makes it.
clNtDisk *BayDisk(int bay)
{
    // The path is put into the stored form, without its four-character prefix and in upper case.
    // The caller deletes the disk.
    clNtDisk *disk = static_cast<clNtDisk *>(NewNtDisk());
    disk->SetPath(StrDup(StoredPath(SimDiskInterfacePath(bay)).c_str()));
    return disk;
}

// The fixture loads a fresh dock before each test. Afterwards it resets the fault switches and
// fails the test if the simulation reports a leak, so a test may leave faults set but has to close
// its handles.
class DockIo : public DockTest {};

TEST_F(DockIo, PositionedTransfersAbove4GiBOnASparseImage)
{
    clNtDisk *disk = BayDisk(1);
    HANDLE h = OpenDeviceByName(disk->GetDevicePath());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The input starts as 0xEE, so a read that reports success without copying anything fails the
    // comparison.
    std::vector<uint8_t> out(4096), in(4096, 0xEE);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(i * 7 + 3);
    // This lies beyond the 4 MiB written to the image file but below the bay's 6 GiB end, and it
    // is a multiple of the sector size.
    const uint64_t high = (5ull << 30) + 3 * kSector;  // the low half alone would be 1536
    uint32_t moved = 0;
    ASSERT_EQ(WriteAt(h, high, 4096, out.data(), &moved), 0u);
    EXPECT_EQ(moved, 4096u);
    ASSERT_EQ(ReadAt(h, high, 4096, in.data(), &moved), 0u);
    EXPECT_EQ(moved, 4096u);
    EXPECT_EQ(in, out);
    ASSERT_EQ(ReadAt(h, 1536, 4096, in.data(), &moved), 0u);
    EXPECT_NE(in, out) << "the offset's high half reached the device";

    // Past the end: fewer bytes and still success; at the end: nothing and success.
    const uint64_t end = kBay1Sectors * kSector;
    // Starts in the last sector and asks for two, so one sector, 512 bytes, is what can come back.
    EXPECT_EQ(ReadAt(h, end - kSector, 2 * kSector, in.data(), &moved), 0u);
    EXPECT_EQ(moved, kSector);
    EXPECT_EQ(ReadAt(h, end, kSector, in.data(), &moved), 0u);
    EXPECT_EQ(moved, 0u);
    // An offset the device refuses reports its error and no bytes.
    EXPECT_NE(ReadAt(h, 1, kSector, in.data(), &moved), 0u);
    EXPECT_EQ(moved, 0u);
    CloseDeviceHandle(h);
    // Without a valid handle both calls return 2, which is ERROR_FILE_NOT_FOUND on Windows.
    EXPECT_EQ(ReadAt(INVALID_HANDLE_VALUE, 0, kSector, in.data(), &moved), 2u);
    EXPECT_EQ(WriteAt(INVALID_HANDLE_VALUE, 0, kSector, in.data(), &moved), 2u);
    delete disk;
}

TEST_F(DockIo, VolumeQueries)
{
    HANDLE v = OpenVolumeByLetter('E');
    ASSERT_NE(v, INVALID_HANDLE_VALUE);
    uint64_t start = 0, length = 0;
    EXPECT_EQ(GetPartitionExtent(v, &start, &length), 0u);
    EXPECT_EQ(start, kPartitionStart * kSector);
    EXPECT_EQ(length, kPartitionSectors * kSector);
    // The faults add up through this test. With the first query failing, the older one has to give
    // the same extent, and the outputs are zeroed so that values from the previous call cannot
    // pass.
    SimFaultSwitches().partitionInfoEx = true;
    start = length = 0;
    EXPECT_EQ(GetPartitionExtent(v, &start, &length), 0u) << "the legacy query";
    EXPECT_EQ(start, kPartitionStart * kSector);
    EXPECT_EQ(length, kPartitionSectors * kSector);
    SimFaultSwitches().partitionInfo = true;
    // With both queries failing, the marker 7 shows that the outputs are not written on an error.
    start = length = 7;
    EXPECT_NE(GetPartitionExtent(v, &start, &length), 0u);
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(length, 7u);

    EXPECT_EQ(GetDiskNumberOfVolume(v), SimDiskNumber(1));
    SimFaultSwitches().deviceNumber = true;
    EXPECT_EQ(GetDiskNumberOfVolume(v), SimDiskNumber(1)) << "from the extents";
    // 99 is a marker: success has to overwrite it with 0.
    DWORD error = 99;
    void *extents = GetVolumeDiskExtents(v, &error);
    ASSERT_NE(extents, nullptr);
    EXPECT_EQ(error, 0u);
    // The buffer comes from the C heap and belongs to the caller, hence free and not delete.
    free(extents);
    CloseDeviceHandle(v);
}

TEST_F(DockIo, DeviceDescriptorOfABayDisk)
{
    clNtDisk *disk = BayDisk(2);
    HANDLE h = OpenDeviceByName(disk->GetDevicePath());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    void *descriptor = GetDeviceDescriptor(h);
    ASSERT_NE(descriptor, nullptr);
    // 7 is BusTypeUsb in the Windows storage bus types.
    EXPECT_EQ(DescriptorBusType(descriptor), 7);
    EXPECT_EQ(DescriptorRemovable(descriptor), 0);
    free(descriptor);
    SimFaultSwitches().storageProperty = true;
    EXPECT_EQ(GetDeviceDescriptor(h), nullptr);
    CloseDeviceHandle(h);
    delete disk;
}

// Returns a blank command if the log is empty, so a check on a missing command fails instead of
// reading past the log. Otherwise the reference points into the log and is good only until the log
// changes.
const SimCommand &LastCommand()
{
    static SimCommand none;
    return SimCommandLog().empty() ? none : SimCommandLog().back();
}

TEST_F(DockIo, PassThroughAsTheDockReceivesIt)
{
    // Replaces the fixture's dock with one whose bay 1 answers INQUIRY with 39 bytes. This has to
    // happen before the disk and command objects are made.
    LoadDock(Description("inquiry_length=39"));
    clNtDisk *disk = BayDisk(1);
    clScsi *scsi = CreateDiskScsi(disk);
    ASSERT_NE(scsi, nullptr);
    EXPECT_TRUE(scsi->IsKindOf("clNtScsi"));
    // Drops whatever was logged while the object was created, so the count of 1 below covers the
    // inquiry alone.
    SimClearCommandLog();

    uint8_t inquiry[96];
    memset(inquiry, 0xEE, sizeof inquiry);
    // The count goes in as the buffer size and comes back as the bytes received: 96 in, 39 out.
    uint32_t count = sizeof inquiry;
    ASSERT_TRUE(ScsiInquiry(scsi, inquiry, count));
    EXPECT_EQ(count, 39u) << "a short data-in reports what came";
    EXPECT_EQ(inquiry[39], 0xEE) << "nothing copied past it";
    ASSERT_EQ(SimCommandLog().size(), 1u);
    const SimCommand &c = LastCommand();
    EXPECT_EQ(c.diskNumber, SimDiskNumber(1));
    EXPECT_EQ(c.cdbLength, 6);
    EXPECT_EQ(c.dataIn, 1);
    EXPECT_EQ(c.requested, 96u);
    EXPECT_EQ(c.transferred, 39u);
    // 0x12 is INQUIRY, and byte 4 is the allocation length, which carries the caller's 96.
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 96, 0};
    EXPECT_EQ(0, memcmp(c.cdb, cdb, 6));

    // A command without data: data-out direction, nothing to transfer.
    const uint8_t testUnitReady[6] = {0};
    EXPECT_TRUE(scsi->ExecNoData(testUnitReady, 6));
    EXPECT_EQ(LastCommand().dataIn, 0);
    EXPECT_EQ(LastCommand().requested, 0u);

    // An unknown command: CHECK CONDITION, the count left alone.
    const uint8_t unknown[10] = {0xC7};
    // Set again because the inquiry left 39 here. A failed command has to leave the 16 as it is.
    count = 16;
    EXPECT_FALSE(scsi->ExecDataIn(unknown, 10, inquiry, count));
    EXPECT_EQ(LastCommand().scsiStatus, 2);
    EXPECT_EQ(count, 16u);
    delete scsi;
    delete disk;
}

TEST_F(DockIo, CapacityOfTheBays)
{
    struct {
        const char *what;
        std::string bay2;
        uint64_t capacity;
    } cases[] = {
        {"READ CAPACITY (16)", "", kBay2Sectors * kSector},
        {"(16) refused above 2 TiB", "read_capacity16=0", (1ull << 32) * kSector},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case loads its own dock, so the objects of the previous case are deleted before the
        // next load.
        LoadDock(Description("", c.bay2));
        clNtDisk *disk = BayDisk(2);
        clScsi *scsi = CreateDiskScsi(disk);
        ASSERT_NE(scsi, nullptr);
        EXPECT_EQ(ScsiCapacity(scsi), c.capacity);
        delete scsi;
        delete disk;
    }
}

TEST_F(DockIo, CommandObjectWithoutAddressOrDevice)
{
    SimFaultSwitches().scsiAddress = true;
    clNtDisk *disk = BayDisk(1);
    clNtScsi *scsi = CreateNtScsi(disk);
    ASSERT_NE(scsi, nullptr) << "a failed address query leaves the object usable";
    // The address stays 0/0/0 if the query fails, and commands still reach the disk, as the
    // capacity shows.
    EXPECT_EQ(scsi->pathId, 0);
    EXPECT_EQ(scsi->targetId, 0);
    EXPECT_EQ(scsi->lun, 0);
    EXPECT_EQ(ScsiCapacity(scsi), kBay1Sectors * kSector);
    // A closed handle is opened again by the next command.
    scsi->CloseDevice();
    EXPECT_EQ(scsi->handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ScsiCapacity(scsi), kBay1Sectors * kSector);
    EXPECT_NE(scsi->handle, INVALID_HANDLE_VALUE);
    delete scsi;

    // Creation still succeeds with the dock timing out. The failure shows up only in the first
    // command.
    SimFaultSwitches().dockTimeout = true;
    scsi = CreateNtScsi(disk);
    ASSERT_NE(scsi, nullptr);
    uint8_t buffer[36];
    uint32_t count = 36;
    EXPECT_FALSE(ScsiInquiry(scsi, buffer, count));
    delete scsi;

    // A disk without a path or a null disk gives no object at all, unlike the address and timeout
    // faults above.
    clNtDisk unplaced;  // no path
    EXPECT_EQ(CreateNtScsi(&unplaced), nullptr);
    EXPECT_EQ(CreateDiskScsi(nullptr), nullptr);
    delete disk;
}

}  // namespace
