// Opening simulated devices by name, sharing, positioned transfers, volume locks.
#include "sim/tests/simfixture.h"

namespace {

using OpenIo = SimDockTest;

TEST_F(OpenIo, NamesResolveLikeTheSystemAndEverythingElseFailsWithNotFound)
{
    Load();
    std::string iface = SimDiskInterfacePath(2);
    // Cuts the four-character prefix, so that the same interface path can be tried again behind
    // "\\.\" and in upper case.
    std::string stripped = iface.substr(4);
    std::string upper = stripped;
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    // The failing names are near misses as well as strangers: a disk number not in use, no number,
    // a letter without a volume, and an interface path with one character too many.
    struct Case {
        std::string name;
        bool opens;
    } cases[] = {
        {"\\\\.\\PhysicalDrive1", true},
        {"\\\\.\\PHYSICALDRIVE2", true},
        {"\\\\.\\PhysicalDrive7", false},
        {"\\\\.\\PhysicalDrive", false},
        {"\\\\.\\E:", true},
        {"\\\\.\\f:", true},
        {"\\\\.\\G:", false},
        {iface, true},
        {"\\\\.\\" + upper, true},
        {"\\\\.\\" + upper + "X", false},
        {"\\\\.\\COM1", false},
        {"\\\\?\\GLOBALROOT\\Device\\Harddisk0", false},
    };
    for (const Case &c : cases) {
        // Clears what the previous round left, so the code checked below comes from this Open.
        SetLastError(0);
        HANDLE h = Open(c.name.c_str());
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.name;
        if (h != INVALID_HANDLE_VALUE)
            Close(h);
        else
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND) << c.name;
    }
    // Holds after failed opens too: a refused name must not leave a handle on the books.
    EXPECT_TRUE(SimGetLeakReport().Clean());
}

// A failed load must leave no devices, yet the platform is still installed. Opens then end with
// "not found" instead of reaching the machine's real disks.
TEST_F(OpenIo, EmptyPlatformForBadOrMissingDescriptions)
{
    std::string error;
    EXPECT_FALSE(SimLoadDescription("[bay1]\nsector_size=1000\n", folder.c_str(), &error));
    EXPECT_FALSE(error.empty());
    SimInstall();
    HANDLE h = Open("\\\\.\\PhysicalDrive1");
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // This load fails while the platform is already installed, and the opens after it must still
    // find nothing.
    EXPECT_FALSE(SimLoadDescriptionFile((folder + "\\missing.ini").c_str(), &error));
    EXPECT_EQ(Open("\\\\.\\PhysicalDrive1"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("\\\\.\\E:"), INVALID_HANDLE_VALUE);
    // Bad descriptions are refused as a whole.
    const char *bad[] = {
        "[bay1]\nimage=nothere.img\n",
        "[bay1]\nimage=bay1.img\ndisk_number=2\n[bay2]\nimage=bay2.img\ndisk_number=2\n",
        "[bay1]\nimage=bay1.img\nletters=E\n[bay2]\nimage=bay2.img\nletters=E\n",
        "[weird]\n",
        "[bay1]\nnot a key\n",
    };
    // Each text breaks one rule: an image that does not exist, a disk number used twice, a letter
    // used twice, an unknown section, and a line without a key and value.
    for (const char *text : bad)
        EXPECT_FALSE(SimLoadDescription(text, folder.c_str(), &error)) << text;
}

// Unlike SimLoadDescription, the file variant is given no image folder, so "bay1.img" has to be
// found without the caller's help.
TEST_F(OpenIo, DescriptionFileWithRelativeImagePaths)
{
    std::string ini = folder + "\\dock.ini";
    FILE *f = fopen(ini.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("; demo\n[dock]\n[bay1]\nimage=bay1.img\nletters=E\n", f);
    fclose(f);
    std::string error;
    ASSERT_TRUE(SimLoadDescriptionFile(ini.c_str(), &error)) << error;
    SimInstall();
    HANDLE h = Open("\\\\.\\E:");
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    Close(h);
    DeleteFileA(ini.c_str());
}

// Sharing is checked both ways: the second open's access against the first one's share mode, and
// the first one's access against the second's. In the third case the second handle just reads, but
// it does not share the writing that the first already holds. An open with access 0 takes no part
// in this, so the last case succeeds although the first handle shares nothing.
TEST_F(OpenIo, SharingRules)
{
    Load();
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
         false},
        {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ,
         false},
        {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ | GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
        {0, 0, GENERIC_READ, FILE_SHARE_READ, true},
    };
    for (const Case &c : cases) {
        HANDLE a = DeviceBinding.CreateFileA("\\\\.\\PhysicalDrive1", c.firstAccess, c.firstShare, nullptr,
                                             OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = DeviceBinding.CreateFileA("\\\\.\\PhysicalDrive1", c.secondAccess, c.secondShare, nullptr,
                                             OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens);
        if (b != INVALID_HANDLE_VALUE)
            Close(b);
        else
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
        // The next pair must meet a disk without open handles, or this one's share mode would
        // decide its result.
        Close(a);
    }
}

// Offset and length must both be multiples of the sector size, which is tried with offset 100 and
// with lengths 100 and 700. A read that crosses the end is shortened, and one that starts at or
// past it succeeds with 0 bytes, so callers have to look at the count and not just at the error.
TEST_F(OpenIo, TransfersAreSectorAlignedAndStopAtTheEnd)
{
    Load();
    HANDLE d = Open("\\\\.\\PhysicalDrive1");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> buf(4096);
    EXPECT_EQ(ReadAt(d, 100, buf.data(), 512), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadAt(d, 512, buf.data(), 100), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WriteAt(d, 512, buf.data(), 700), (DWORD)ERROR_INVALID_PARAMETER);
    DWORD got = 0;
    const uint64_t end = kSectors * 512;
    // 4096 bytes are asked for with 1024 left, so two sectors come back.
    EXPECT_EQ(ReadAt(d, end - 1024, buf.data(), 4096, &got), 0u);
    EXPECT_EQ(got, 1024u);
    EXPECT_EQ(ReadAt(d, end, buf.data(), 512, &got), 0u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(ReadAt(d, end + 4096, buf.data(), 512, &got), 0u);
    EXPECT_EQ(got, 0u);
    // MBR read through the disk, with the file pointer advancing when no position is given.
    ASSERT_EQ(ReadAt(d, 0, buf.data(), 512, &got), 0u);
    // Byte 510 holds the first half of the 55 AA boot signature.
    EXPECT_EQ(buf[510], 0x55);
    DWORD n = 0;
    ASSERT_TRUE(DeviceBinding.ReadFile(d, buf.data(), 512, &n, nullptr));
    EXPECT_EQ(n, 512u);
    // A volume's end is its partition's end.
    HANDLE v = Open("\\\\.\\E:");
    // Starts in the volume's last sector and asks for two; the second lies outside the partition
    // and is not delivered.
    EXPECT_EQ(ReadAt(v, (uint64_t)kVolSectors * 512 - 512, buf.data(), 1024, &got), 0u);
    EXPECT_EQ(got, 512u);
    Close(v);
    Close(d);
}

TEST_F(OpenIo, ReadsPastTheImageFileOfAHugeDiskGiveZeros)
{
    // The partition starts at sector 256 and has 1000 sectors of 4096 bytes, far beyond the bytes
    // on file. Just its table entry has to be readable for the volume to appear.
    WriteTestImage(image1, 4096, 0, {{256, 1000, 0x07}}, 2);
    Load("", "sector_size=4096\nsectors=0x100000000\n");  // 16 TiB declared, 8 KiB on file
    HANDLE d = Open("\\\\.\\PhysicalDrive1");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    // The buffer is filled with a non-zero value, so a zero found later must come from the read.
    std::vector<uint8_t> buf(4096, 0xEE);
    DWORD got = 0;
    // The shifts run from left to right: 4096 << 32 is 16 TiB and half of it is 8 TiB, the middle
    // of the declared disk.
    EXPECT_EQ(ReadAt(d, 4096ull << 32 >> 1, buf.data(), 4096, &got), 0u);
    EXPECT_EQ(got, 4096u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(ReadAt(d, 0, buf.data(), 512, &got), (DWORD)ERROR_INVALID_PARAMETER);  // 4 KiB sectors
    HANDLE v = Open("\\\\.\\E:");
    EXPECT_NE(v, INVALID_HANDLE_VALUE);  // the partition table in 4 KiB units
    Close(v);
    Close(d);
}

TEST_F(OpenIo, VolumeWritesNeedTheLockAndDiskWritesStayOutOfMountedVolumes)
{
    Load();
    std::vector<uint8_t> data(512, 0xA5);
    HANDLE d = Open("\\\\.\\PhysicalDrive1");
    HANDLE v = Open("\\\\.\\E:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    ASSERT_NE(v, INVALID_HANDLE_VALUE);
    // A handle with write access is not enough; the volume's own lock decides.
    EXPECT_EQ(WriteAt(v, 0, data.data(), 512), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_EQ(WriteAt(d, (uint64_t)kVolStart * 512, data.data(), 512), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_EQ(WriteAt(d, 512, data.data(), 512), 0u);  // between the MBR and the volume
    // Control code 0x90018 takes the lock for this handle, and 0x9001C further down gives it back.
    ASSERT_EQ(Ioctl(v, 0x90018, nullptr, 0, nullptr, 0), 0u);
    EXPECT_TRUE(SimVolumeLocked('E'));
    EXPECT_EQ(WriteAt(v, 1024, data.data(), 512), 0u);
    // Byte 1024 of the volume is byte kVolStart * 512 + 1024 of the image. Reading the image file
    // itself shows that the offset was translated and the data really arrived.
    EXPECT_EQ(ReadImageBytes(image1, (uint64_t)kVolStart * 512 + 1024, 1)[0], 0xA5);
    EXPECT_EQ(WriteAt(d, (uint64_t)kVolStart * 512, data.data(), 512), 0u);  // locked volume: allowed
    // A write across the volume's end is refused, where a read would be shortened. The first of
    // its two sectors would still have fitted.
    EXPECT_EQ(WriteAt(v, (uint64_t)kVolSectors * 512 - 512, data.data(), 1024),
              (DWORD)ERROR_SECTOR_NOT_FOUND);
    EXPECT_EQ(ReadImageBytes(image1, 512, 1)[0], 0xA5);
    // Unlock: writes refused again; a second unlock is refused.
    ASSERT_EQ(Ioctl(v, 0x9001C, nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(Ioctl(v, 0x9001C, nullptr, 0, nullptr, 0), (DWORD)ERROR_NOT_LOCKED);
    EXPECT_EQ(WriteAt(v, 0, data.data(), 512), (DWORD)ERROR_ACCESS_DENIED);
    Close(v);
    Close(d);
    // Read-only handles cannot write at all.
    HANDLE r = Open("\\\\.\\PhysicalDrive2", false, FILE_SHARE_READ);
    EXPECT_EQ(WriteAt(r, 512, data.data(), 512), (DWORD)ERROR_ACCESS_DENIED);
    Close(r);
}

TEST_F(OpenIo, LockNeedsTheOnlyHandleAndExcludesOthers)
{
    Load();
    HANDLE a = Open("\\\\.\\E:");
    HANDLE b = Open("\\\\.\\E:");
    // Handle b is open on the same volume, which is enough to refuse the lock. Once b is closed
    // the same request succeeds.
    EXPECT_EQ(Ioctl(a, 0x90018, nullptr, 0, nullptr, 0), (DWORD)ERROR_ACCESS_DENIED);
    Close(b);
    ASSERT_EQ(Ioctl(a, 0x90018, nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(Open("\\\\.\\E:"), INVALID_HANDLE_VALUE);
    // The lock answers with "access denied", not with the sharing violation that clashing share
    // modes give.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    HANDLE f = Open("\\\\.\\F:");  // the other volume is not affected
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    Close(f);
    EXPECT_EQ(Ioctl(a, 0x90020, nullptr, 0, nullptr, 0), 0u);  // dismount while locked
    Close(a);                                                  // closing releases the lock
    EXPECT_FALSE(SimVolumeLocked('E'));
    HANDLE c = Open("\\\\.\\E:");
    EXPECT_NE(c, INVALID_HANDLE_VALUE);
    // Locking a disk handle is not a volume operation.
    HANDLE d = Open("\\\\.\\PhysicalDrive1");
    EXPECT_EQ(Ioctl(d, 0x90018, nullptr, 0, nullptr, 0), (DWORD)ERROR_INVALID_FUNCTION);
    Close(d);
    Close(c);
}

TEST_F(OpenIo, UnpluggedDevicesFailIoWithNotConnected)
{
    Load();
    HANDLE d = Open("\\\\.\\PhysicalDrive1");
    HANDLE v = Open("\\\\.\\F:");
    // The lock is taken before unplugging, so that the test can see what becomes of a lock whose
    // device disappears.
    ASSERT_EQ(Ioctl(v, 0x90018, nullptr, 0, nullptr, 0), 0u);
    ASSERT_TRUE(SimUnplugDock());
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(ReadAt(d, 0, buf.data(), 512), (DWORD)ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(WriteAt(v, 0, buf.data(), 512), (DWORD)ERROR_DEVICE_NOT_CONNECTED);
    uint8_t num[12];
    EXPECT_EQ(Ioctl(d, 0x2D1080, nullptr, 0, num, 12), (DWORD)ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(Open("\\\\.\\PhysicalDrive1"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("\\\\.\\E:"), INVALID_HANDLE_VALUE);
    // Unplugging ends the lock even though the handle that took it is still open.
    EXPECT_FALSE(SimVolumeLocked('F'));
    // The two are d and v. They stay counted until closed, although their device is gone, and the
    // two failed opens add nothing.
    EXPECT_EQ(SimGetLeakReport().handles, 2);
    Close(d);
    Close(v);
    ASSERT_TRUE(SimPlugDock());
    // After plugging in, access goes through a newly opened handle; the old ones were closed
    // before.
    HANDLE again = Open("\\\\.\\PhysicalDrive1");
    EXPECT_EQ(ReadAt(again, 0, buf.data(), 512), 0u);
    Close(again);
    // A bay's disk taken out alone.
    ASSERT_TRUE(SimRemoveDisk(2));
    EXPECT_EQ(Open("\\\\.\\PhysicalDrive2"), INVALID_HANDLE_VALUE);
    // The handle opened here is not kept. SimClear has to take it off the books for the report
    // below to be clean.
    EXPECT_NE(Open("\\\\.\\PhysicalDrive1"), INVALID_HANDLE_VALUE);
    SimClear();
    EXPECT_TRUE(SimGetLeakReport().Clean());
}

// Bit 0 of the drive mask is A, so E is bit 4 and F is bit 5. The removable setting goes to the
// first bay alone, which is why E and F differ in drive type.
TEST_F(OpenIo, LettersMergeIntoTheSystemAnswers)
{
    Load("", "removable=1\n");
    DWORD mask = DeviceBinding.GetLogicalDrives();
    EXPECT_TRUE(mask & (1u << ('E' - 'A')));
    EXPECT_TRUE(mask & (1u << ('F' - 'A')));
    EXPECT_EQ(DeviceBinding.GetDriveTypeA("E:\\"), (UINT)DRIVE_REMOVABLE);
    EXPECT_EQ(DeviceBinding.GetDriveTypeA("F:\\"), (UINT)DRIVE_FIXED);
    SimUnplugDock();
    // The mask has to be asked for again: letters come and go with the dock.
    EXPECT_FALSE(DeviceBinding.GetLogicalDrives() & (1u << ('E' - 'A')));
}

// A path that names no simulated device goes to the real file system. Its handle is not counted by
// the simulation, so the leak report is clean and the file is closed through the same binding.
TEST_F(OpenIo, OrdinaryFilesPassThrough)
{
    Load();
    std::string path = folder + "\\plain.txt";
    HANDLE h = DeviceBinding.CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(DeviceBinding.WriteFile(h, "abc", 3, &n, nullptr));
    EXPECT_TRUE(DeviceBinding.CloseHandle(h));
    EXPECT_TRUE(SimGetLeakReport().Clean());
    DeleteFileA(path.c_str());
}

}  // namespace

namespace {

TEST_F(OpenIo, ProgramStartReadsTheDescriptionNamedByTheEnvironment)
{
    std::string ini = folder + "\\env.ini";
    FILE *f = fopen(ini.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("[bay1]\nimage=bay1.img\nletters=E\n", f);
    fclose(f);
    SetEnvironmentVariableA("MORVANTIS_SIM_DOCK", ini.c_str());
    // Loads the description and installs the platform in one call, with the file named by the
    // variable. The test calls neither SimLoadDescription nor SimInstall itself.
    InstallDevicePlatform();
    HANDLE h = Open("\\\\.\\E:");
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE)
        Close(h);
    // A missing file: an empty platform, still installed (no real devices behind it).
    SetEnvironmentVariableA("MORVANTIS_SIM_DOCK", (folder + "\\none.ini").c_str());
    // A second call replaces the first description: E: opened a moment ago and must now be gone.
    InstallDevicePlatform();
    EXPECT_EQ(Open("\\\\.\\E:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("\\\\.\\PhysicalDrive0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // The environment belongs to the whole process, so a value left here would reach later tests.
    SetEnvironmentVariableA("MORVANTIS_SIM_DOCK", nullptr);
    DeleteFileA(ini.c_str());
}

}  // namespace
