// Storage and volume I/O controls: 32-bit record layouts, short buffers, faults.
#include "sim/tests/simfixture.h"

namespace {

using Storage = SimDockTest;

// Fields are picked out of the raw bytes by offset, which pins down the record layout without
// relying on a struct of the compiler's. memcpy copes with unaligned offsets.
uint32_t U32(const uint8_t *p, size_t at)
{
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
}

uint64_t U64(const uint8_t *p, size_t at)
{
    uint64_t v;
    memcpy(&v, p + at, 8);
    return v;
}

// The first bay is renumbered to 3, while the second keeps 2. Partition 0 stands for the whole
// disk and 1 for the first partition, so a volume reports its disk's number together with its own
// place on it.
TEST_F(Storage, DeviceNumberOfDisksAndVolumes)
{
    Load("", "disk_number=3\n");
    struct Case {
        const char *name;
        uint32_t number, partition;
    } cases[] = {{"\\\\.\\PhysicalDrive3", 3, 0}, {"\\\\.\\E:", 3, 1}, {"\\\\.\\F:", 2, 1}};
    for (const Case &c : cases) {
        HANDLE h = Open(c.name);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
        uint8_t out[12];
        DWORD n = 0;
        ASSERT_EQ(Ioctl(h, 0x2D1080, nullptr, 0, out, 12, &n), 0u);
        EXPECT_EQ(n, 12u);
        EXPECT_EQ(U32(out, 0), 7u);  // FILE_DEVICE_DISK
        EXPECT_EQ(U32(out, 4), c.number);
        EXPECT_EQ(U32(out, 8), c.partition);
        // One byte less than the 12-byte record is refused; nothing is delivered in part.
        EXPECT_EQ(Ioctl(h, 0x2D1080, nullptr, 0, out, 11), (DWORD)ERROR_INSUFFICIENT_BUFFER);
        Close(h);
    }
}

// The record has the extent count at 0 and extents of 24 bytes from byte 8 on: disk number, start
// at + 8, length at + 16. One extent thus needs 8 + 24 = 32 bytes and two need 8 + 48 = 56.
TEST_F(Storage, VolumeDiskExtentsWithTheMoreDataProtocol)
{
    Load("", "", "volume_extents=2\n");
    HANDLE e = Open("\\\\.\\E:");
    uint8_t out[64];
    // A non-zero filling keeps fields that were never written from passing as zeros.
    memset(out, 0xCC, sizeof out);
    DWORD n = 0;
    ASSERT_EQ(Ioctl(e, 0x560000, nullptr, 0, out, 32, &n), 0u);
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(U32(out, 0), 1u);
    EXPECT_EQ(U32(out, 8), 1u);  // disk number of bay 1
    EXPECT_EQ(U64(out, 16), (uint64_t)kVolStart * 512);
    EXPECT_EQ(U64(out, 24), (uint64_t)kVolSectors * 512);
    // Below 32 bytes there is no room for even one extent. That is a plain error, not the "more
    // data" answer.
    EXPECT_EQ(Ioctl(e, 0x560000, nullptr, 0, out, 31, &n), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(n, 0u);
    Close(e);
    // A volume of two extents: the first ask learns the count, the second gets both.
    HANDLE f = Open("\\\\.\\F:");
    memset(out, 0xCC, sizeof out);
    // 32 bytes hold one extent of the two. The call fails with ERROR_MORE_DATA but still fills in
    // the count, from which a caller works out the size for its second ask.
    EXPECT_EQ(Ioctl(f, 0x560000, nullptr, 0, out, 32, &n), (DWORD)ERROR_MORE_DATA);
    EXPECT_EQ(n, 32u);
    ASSERT_EQ(U32(out, 0), 2u);
    ASSERT_EQ(Ioctl(f, 0x560000, nullptr, 0, out, 64, &n), 0u);
    EXPECT_EQ(n, 56u);
    EXPECT_EQ(U32(out, 8), 2u);
    EXPECT_EQ(U32(out, 32), 2u);
    EXPECT_EQ(U64(out, 16), (uint64_t)kVolStart * 512);
    // The second extent starts where the first ends, and together they make up the volume's
    // length.
    EXPECT_EQ(U64(out, 40), U64(out, 16) + U64(out, 24));  // consecutive
    EXPECT_EQ(U64(out, 24) + U64(out, 48), (uint64_t)kVolSectors * 512);
    HANDLE d = Open("\\\\.\\PhysicalDrive2");
    EXPECT_EQ(Ioctl(d, 0x560000, nullptr, 0, out, 32), (DWORD)ERROR_INVALID_FUNCTION);
    Close(d);
    Close(f);
}

TEST_F(Storage, GeometryLengthAndPartitionRecords)
{
    Load();
    HANDLE d = Open("\\\\.\\PhysicalDrive1");
    HANDLE v = Open("\\\\.\\E:");
    uint8_t g[24];
    ASSERT_EQ(Ioctl(d, 0x70000, nullptr, 0, g, 24), 0u);
    EXPECT_EQ(U32(g, 20), 512u);
    EXPECT_EQ(U32(g, 8), 12u);  // FixedMedia
    // Heads times sectors per track of the customary made-up geometry, 255 * 63 = 16065.
    EXPECT_EQ(U32(g, 12) * U32(g, 16), 255u * 63u);
    EXPECT_EQ(Ioctl(d, 0x70000, nullptr, 0, g, 23), (DWORD)ERROR_INSUFFICIENT_BUFFER);

    uint8_t len[8];
    ASSERT_EQ(Ioctl(d, 0x7405C, nullptr, 0, len, 8), 0u);
    EXPECT_EQ(U64(len, 0), kSectors * 512);
    // The same control code depends on the handle: the whole disk above, the partition alone here.
    ASSERT_EQ(Ioctl(v, 0x7405C, nullptr, 0, len, 8), 0u);
    EXPECT_EQ(U64(len, 0), (uint64_t)kVolSectors * 512);

    uint8_t ex[144];
    // The record is 32 bytes of common fields followed by a union of 112, sized for its GPT form.
    // An MBR partition needs the full 144 bytes too, so 143 are refused below.
    ASSERT_EQ(Ioctl(v, 0x70048, nullptr, 0, ex, 144), 0u);
    EXPECT_EQ(U32(ex, 0), 0u);  // MBR style
    EXPECT_EQ(U64(ex, 8), (uint64_t)kVolStart * 512);
    EXPECT_EQ(U64(ex, 16), (uint64_t)kVolSectors * 512);
    EXPECT_EQ(U32(ex, 24), 1u);
    EXPECT_EQ(ex[32], 0x07);
    // Hidden sectors are counted in sectors, while the start at byte 8 is in bytes; both describe
    // the same place.
    EXPECT_EQ(U32(ex, 36), kVolStart);
    EXPECT_EQ(Ioctl(v, 0x70048, nullptr, 0, ex, 143), (DWORD)ERROR_INSUFFICIENT_BUFFER);

    uint8_t legacy[32];
    // The older record has no style field, so the start moves to byte 0 and the other fields move
    // with it.
    ASSERT_EQ(Ioctl(v, 0x74004, nullptr, 0, legacy, 32), 0u);
    EXPECT_EQ(U64(legacy, 0), (uint64_t)kVolStart * 512);
    EXPECT_EQ(U64(legacy, 8), (uint64_t)kVolSectors * 512);
    EXPECT_EQ(U32(legacy, 16), kVolStart);
    EXPECT_EQ(U32(legacy, 20), 1u);
    EXPECT_EQ(legacy[24], 0x07);
    Close(v);
    Close(d);
}

// A disk without a partition table (a file system from sector 0) is one volume from byte 0
// to the end; its letter names it, and a disk-level write into it needs its lock.
TEST_F(Storage, UnpartitionedDiskIsOneVolumeFromSectorZero)
{
    // typeAt is where the boot sector carries its file system text. With no partition table to
    // read a type from, partitionType has to follow from that text.
    struct Case {
        const char *name;
        size_t typeAt;
        const char *type;
        uint8_t partitionType;
    } cases[] = {
        {"FAT16", 54, "FAT16   ", 0x06}, {"FAT32", 82, "FAT32   ", 0x0C}, {"NTFS", 3, "NTFS    ", 0x07}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The empty partition list makes a plain image, over which the boot sector is then
        // written.
        WriteTestImage(image1, 512, kSectors, {});
        uint8_t boot[512] = {0xEB, 0x3C, 0x90};
        memcpy(boot + 3, "MSWIN4.1", 8);
        // The sector size is a little-endian 16-bit value at byte 11: 00 02 is 0x0200, or 512.
        boot[11 + 1] = 2;  // 512 bytes per sector
        boot[13] = 4;
        boot[14] = 1;
        boot[16] = 2;
        // Must come after the name written at byte 3: for NTFS the offset is 3 as well, and this
        // text replaces that name.
        memcpy(boot + c.typeAt, c.type, 8);
        boot[510] = 0x55, boot[511] = 0xAA;
        WriteImageBytes(image1, 0, boot, sizeof boot);
        Load();
        HANDLE v = Open("\\\\.\\E:");
        ASSERT_NE(v, INVALID_HANDLE_VALUE);
        uint8_t ex[144];
        ASSERT_EQ(Ioctl(v, 0x70048, nullptr, 0, ex, 144), 0u);
        EXPECT_EQ(U64(ex, 8), 0u);
        EXPECT_EQ(U64(ex, 16), kSectors * 512);
        EXPECT_EQ(ex[32], c.partitionType);
        uint8_t extents[32];
        ASSERT_EQ(Ioctl(v, 0x560000, nullptr, 0, extents, 32), 0u);
        EXPECT_EQ(U64(extents, 16), 0u);
        EXPECT_EQ(U64(extents, 24), kSectors * 512);
        uint8_t sector[512];
        ASSERT_EQ(ReadAt(v, 0, sector, 512), 0u);
        EXPECT_EQ(memcmp(sector, boot, 512), 0);
        HANDLE d = Open("\\\\.\\PhysicalDrive1");
        // With the volume starting at byte 0, even sector 0 of the disk belongs to it, so the
        // write is refused without the lock.
        EXPECT_EQ(WriteAt(d, 0, boot, 512), (DWORD)ERROR_ACCESS_DENIED);
        Close(d);
        Close(v);
        // The next round rewrites the image and loads it anew, so nothing of this one may stay
        // installed.
        SimUninstall();
        SimClear();
    }
}

// Bits 14 and 15 of a control code state the access it needs. 0x7405C and 0x74004 have 0x4000 set,
// which means read access; 0x2D1080 and 0x70048 have neither bit and work on a handle opened with
// access 0.
TEST_F(Storage, ReadAccessIsNeededWhereTheCodeAsksForIt)
{
    Load();
    HANDLE q = DeviceBinding.CreateFileA("\\\\.\\PhysicalDrive1", 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(q, INVALID_HANDLE_VALUE);
    uint8_t buf[144];
    EXPECT_EQ(Ioctl(q, 0x7405C, nullptr, 0, buf, 8), (DWORD)ERROR_ACCESS_DENIED);   // read access
    EXPECT_EQ(Ioctl(q, 0x74004, nullptr, 0, buf, 32), (DWORD)ERROR_ACCESS_DENIED);  // read access
    EXPECT_EQ(Ioctl(q, 0x2D1080, nullptr, 0, buf, 12), 0u);                         // any access
    EXPECT_EQ(Ioctl(q, 0x70048, nullptr, 0, buf, 144), 0u);
    Close(q);
}

TEST_F(Storage, DeviceDescriptorAndItsSecondAsk)
{
    Load("", "removable=1\nvendor=ACME\nproduct=Bay Disk\n");
    HANDLE d = Open("\\\\.\\PhysicalDrive1");
    uint8_t query[12] = {};
    uint8_t small[40];
    memset(small, 0xCC, sizeof small);
    DWORD n = 0;
    // A buffer too small for the whole descriptor is no error: it is filled as far as it goes, and
    // the field at 4 tells the full size for the second ask.
    ASSERT_EQ(Ioctl(d, 0x2D1400, query, 12, small, 40, &n), 0u);
    EXPECT_EQ(n, 40u);
    uint32_t size = U32(small, 4);
    EXPECT_GT(size, 40u);
    EXPECT_EQ(small[10], 1);        // RemovableMedia
    EXPECT_EQ(U32(small, 28), 7u);  // BusTypeUsb
    std::vector<uint8_t> full(size);
    ASSERT_EQ(Ioctl(d, 0x2D1400, query, 12, full.data(), size, &n), 0u);
    EXPECT_EQ(n, size);
    // The texts are found through offsets from the start of the record. They are checked against
    // the size before being used as pointers.
    uint32_t vendorAt = U32(full.data(), 12), productAt = U32(full.data(), 16);
    ASSERT_LT(vendorAt, size);
    ASSERT_LT(productAt, size);
    // The names come back padded with blanks to fixed widths, 8 for the vendor and 16 for the
    // product.
    EXPECT_STREQ((const char *)full.data() + vendorAt, "ACME    ");
    EXPECT_STREQ((const char *)full.data() + productAt, "Bay Disk        ");
    // Bad queries.
    EXPECT_EQ(Ioctl(d, 0x2D1400, query, 8, small, 40), (DWORD)ERROR_INVALID_PARAMETER);
    // Four bytes cannot hold the size field at byte 4, so there would be nothing to base a second
    // ask on.
    EXPECT_EQ(Ioctl(d, 0x2D1400, query, 12, small, 4), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    // The first field of the query selects the property; 1 asks for something other than the
    // device descriptor.
    uint8_t adapter[12] = {1};
    EXPECT_NE(Ioctl(d, 0x2D1400, adapter, 12, small, 40), 0u);
    // The system disk is not a USB disk.
    HANDLE sys = Open("\\\\.\\PhysicalDrive0", false, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(sys, INVALID_HANDLE_VALUE);
    ASSERT_EQ(Ioctl(sys, 0x2D1400, query, 12, small, 40), 0u);
    EXPECT_NE(U32(small, 28), 7u);
    Close(sys);
    Close(d);
}

TEST_F(Storage, ScsiAddressNamesOneLunPerBay)
{
    Load();
    for (int bay = 1; bay <= 2; ++bay) {
        std::string name = "\\\\.\\PhysicalDrive" + std::to_string(bay);
        HANDLE d = Open(name.c_str());
        uint8_t a[8];
        ASSERT_EQ(Ioctl(d, 0x41018, nullptr, 0, a, 8), 0u);
        EXPECT_EQ(U32(a, 0), 8u);
        // The last byte is the LUN, counted from 0: bay 1 has LUN 0 and bay 2 has LUN 1.
        EXPECT_EQ(a[7], bay - 1);
        EXPECT_EQ(Ioctl(d, 0x41018, nullptr, 0, a, 7), (DWORD)ERROR_INSUFFICIENT_BUFFER);
        Close(d);
    }
}

TEST_F(Storage, FaultSwitches)
{
    Load();
    struct Case {
        // A pointer to member lets one loop set a different switch for each row.
        bool SimFaults::*flag;
        DWORD code, outSize;
        bool volume;
    } cases[] = {
        {&SimFaults::lengthInfo, 0x7405C, 8, false},    {&SimFaults::partitionInfoEx, 0x70048, 144, true},
        {&SimFaults::partitionInfo, 0x74004, 32, true}, {&SimFaults::deviceNumber, 0x2D1080, 12, true},
        {&SimFaults::scsiAddress, 0x41018, 8, false},   {&SimFaults::extents, 0x560000, 32, true},
    };
    HANDLE d = Open("\\\\.\\PhysicalDrive1");
    HANDLE v = Open("\\\\.\\E:");
    for (const Case &c : cases) {
        uint8_t out[144];
        HANDLE h = c.volume ? v : d;
        // The request has to work before the switch is set; otherwise the failure after it would
        // prove nothing. Clearing the switch again keeps it out of the next row.
        EXPECT_EQ(Ioctl(h, c.code, nullptr, 0, out, c.outSize), 0u) << std::hex << c.code;
        SimFaultSwitches().*c.flag = true;
        EXPECT_NE(Ioctl(h, c.code, nullptr, 0, out, c.outSize), 0u) << std::hex << c.code;
        SimFaultSwitches().*c.flag = false;
    }
    // Here the request itself succeeds and just the device type is wrong, so a caller that looks
    // at the error alone would not notice.
    SimFaultSwitches().deviceNumberNotDisk = true;
    uint8_t num[12];
    ASSERT_EQ(Ioctl(v, 0x2D1080, nullptr, 0, num, 12), 0u);
    EXPECT_NE(U32(num, 0), 7u);
    SimFaultSwitches().deviceNumberNotDisk = false;
    Close(v);
    Close(d);

    // Lock refused the first n times, then granted.
    SimFaultSwitches().lockRefusals = 3;
    HANDLE l = Open("\\\\.\\E:");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Ioctl(l, 0x90018, nullptr, 0, nullptr, 0), (DWORD)ERROR_ACCESS_DENIED);
    // The fourth attempt gets the lock, and the writes below depend on it.
    EXPECT_EQ(Ioctl(l, 0x90018, nullptr, 0, nullptr, 0), 0u);
    // The n-th write fails.
    SimFaultSwitches().failWriteAt = 2;
    std::vector<uint8_t> data(512, 1);
    EXPECT_EQ(WriteAt(l, 0, data.data(), 512), 0u);
    EXPECT_EQ(WriteAt(l, 0, data.data(), 512), (DWORD)ERROR_IO_DEVICE);
    EXPECT_EQ(WriteAt(l, 0, data.data(), 512), 0u);
    Close(l);

    // Read/write refused: a read-only open still works.
    SimFaultSwitches().denyReadWrite = true;
    // Open asks for reading and writing unless told otherwise; the false below asks for reading
    // alone.
    EXPECT_EQ(Open("\\\\.\\PhysicalDrive1"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    HANDLE r = Open("\\\\.\\PhysicalDrive1", false, FILE_SHARE_READ);
    EXPECT_NE(r, INVALID_HANDLE_VALUE);
    Close(r);
    SimFaultSwitches().denyReadWrite = false;
}

TEST_F(Storage, RawAccessProbeOfTheWindowsVolume)
{
    Load();
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, sizeof dir);
    // The first character of the Windows directory is its drive letter, so "C:\windows" gives
    // "\\.\C:".
    std::string name = std::string("\\\\.\\") + dir[0] + ":";
    HANDLE h = Open(name.c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Close(h);
    // The switch refuses the Windows volume with "access denied", the answer a program without the
    // rights for raw access would get.
    SimFaultSwitches().noRawAccess = true;
    EXPECT_EQ(Open(name.c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    HANDLE bay = Open("\\\\.\\PhysicalDrive1");  // the bays are not affected
    EXPECT_NE(bay, INVALID_HANDLE_VALUE);
    Close(bay);
    EXPECT_TRUE(SimGetLeakReport().Clean());
}

}  // namespace
