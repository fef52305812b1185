// Device lists on the simulated dock: enumeration, lookups, USB parents and hot-plug.
#include "../simbays.h"
#include "disk/device/device.h"
#include "disk/device/devicelists.h"
#include "disk/device/devicesetup.h"
#include "disk/device/enumeration.h"
#include "disk/device/hotplug.h"
#include "disk/device/storageio.h"
#include "foundation/devicebinding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace simbays;

namespace {

// Registers the list, then starts it, and returns it so that a test can do both in one expression.
// EXPECT is used because the ASSERT macros need a function returning void.
clDeviceList *StartList(clDeviceList *list, HWND window = nullptr)
{
    EXPECT_TRUE(RegisterDeviceList(list));
    list->StartList(window);
    return list;
}

// Looks the disk up by the form of the path the list stores, not the raw interface path. Gives
// null when the disk is absent or hidden, and tests rely on both outcomes; the cast needs a list
// of clNtDisk objects.
clNtDisk *DiskOfBay(clDeviceList *disks, int bay)
{
    return static_cast<clNtDisk *>(FindDeviceByPath(disks, StoredPath(SimDiskInterfacePath(bay)).c_str()));
}

// Names the suite and takes its setup from DockTest. The path test below uses plain TEST because
// it works on strings alone.
class Enumeration : public DockTest {};

TEST(DevicePaths, PrefixIsStrippedOnlyFromLongEnoughPaths)
{
    struct {
        const char *path;
        const char *stripped;
    } cases[] = {
        {"\\\\?\\usbstor#disk", "usbstor#disk"},
        {"\\\\.\\PhysicalDrive1", "PhysicalDrive1"},
        {"\\\\?\\X", "X"},
        {"\\\\?\\", "\\\\?\\"},
        {"\\??\\usbstor", "\\??\\usbstor"},
        {"usbstor#disk", "usbstor#disk"},
        {"", ""},
    };
    for (auto &c : cases)
        EXPECT_STREQ(StripDevicePathPrefix(c.path), c.stripped) << c.path;
    EXPECT_EQ(StripDevicePathPrefix(nullptr), nullptr);
}

// Covers what a rescan may and may not add, in steps: nothing changed, bay 2 started, then bay 2
// under another key. Bay 2 begins stopped so that its later arrival is a real addition.
TEST_F(Enumeration, ListsEachStartedDiskOnceWithItsStoredPath)
{
    LoadDock(Description("", "started=0"));
    clDeviceList *disks = StartList(CreateDiskList());
    clNtDisk *bay1 = DiskOfBay(disks, 1);
    ASSERT_NE(bay1, nullptr);
    EXPECT_EQ(DiskOfBay(disks, 2), nullptr) << "a disk that is not started is left out";
    EXPECT_EQ(bay1->hotPlugState, HotPlugNew);
    EXPECT_EQ(bay1->owner, disks);
    EXPECT_EQ(bay1->deviceKey, SimDevnodeOfDisk(1));
    std::string stored = bay1->GetDevicePath();
    EXPECT_EQ(stored, StoredPath(SimDiskInterfacePath(1)));
    for (char c : stored)
        EXPECT_FALSE(islower(static_cast<unsigned char>(c))) << stored;
    EXPECT_NE(stored.compare(0, 4, "\\\\?\\"), 0);

    int before = disks->Count();
    EXPECT_TRUE(disks->RescanList());
    EXPECT_EQ(disks->Count(), before) << "a second enumeration adds nothing";
    ASSERT_TRUE(SimStartDisk(2));
    EXPECT_TRUE(disks->RescanList());
    EXPECT_EQ(disks->Count(), before + 1);
    clNtDisk *bay2 = DiskOfBay(disks, 2);
    ASSERT_NE(bay2, nullptr);
    EXPECT_EQ(bay2->hotPlugState, HotPlugNew);
    EXPECT_EQ(disks->Last(), bay2);

    // A device already listed by path but under another devnode is not added again.
    bay2->deviceKey = 0xABCDEF;
    EXPECT_TRUE(disks->RescanList());
    EXPECT_EQ(disks->Count(), before + 1);
}

TEST_F(Enumeration, DiskQueriesOnTheDock)
{
    clDeviceList *disks = StartList(CreateDiskList());
    clNtDisk *bay1 = DiskOfBay(disks, 1);
    clNtDisk *bay2 = DiskOfBay(disks, 2);
    ASSERT_NE(bay1, nullptr);
    ASSERT_NE(bay2, nullptr);
    EXPECT_EQ(bay1->GetDeviceNumber(), SimDiskNumber(1));
    EXPECT_EQ(bay2->GetDeviceNumber(), SimDiskNumber(2));
    EXPECT_EQ(FindDeviceByNumber(disks, SimDiskNumber(2)), bay2);
    // GetDeviceNumber returns -1 when it has no answer, so looking up -1 must not match such a
    // disk.
    EXPECT_EQ(FindDeviceByNumber(disks, -1), nullptr);
    EXPECT_EQ(bay1->GetSectorSize(), kSector);
    EXPECT_EQ(bay1->GetDiskSize(), kBay1Sectors * kSector);
    EXPECT_EQ(bay1->GetBusType(), 7);
    EXPECT_TRUE(bay1->IsUsb());
    EXPECT_FALSE(bay1->IsRemovable());
    const char *name = bay1->GetDisplayName();
    ASSERT_NE(name, nullptr);
    EXPECT_GT(strlen(name), 0u);
    // Pointer equality, not string equality, shows that the second call returned the same buffer.
    EXPECT_EQ(bay1->GetDisplayName(), name) << "cached";

    // The size from READ CAPACITY when the length query fails; the (10) value above 2 TiB
    // when (16) is refused.
    SimFaultSwitches().lengthInfo = true;
    EXPECT_EQ(bay1->GetDiskSize(), kBay1Sectors * kSector);
    EXPECT_EQ(bay2->GetDiskSize(), kBay2Sectors * kSector);
}

TEST_F(Enumeration, CapacityFallbackAbove2TiB)
{
    LoadDock(Description("", "read_capacity16=0"));
    clDeviceList *disks = StartList(CreateDiskList());
    clNtDisk *bay2 = DiskOfBay(disks, 2);
    ASSERT_NE(bay2, nullptr);
    SimFaultSwitches().lengthInfo = true;
    // READ CAPACITY (10) reports a 32-bit last block, at most 0xFFFFFFFF, so the count tops out at
    // 2^32 sectors: 2 TiB with 512-byte sectors.
    EXPECT_EQ(bay2->GetDiskSize(), (1ull << 32) * kSector);
    SimFaultSwitches().dockTimeout = true;  // no capacity at all
    // The same disk gave a size one call earlier, so 0 here also shows that the fallback size is
    // not kept.
    EXPECT_EQ(bay2->GetDiskSize(), 0u);
}

TEST_F(Enumeration, ReadOnlyFallbackKeepsThePath)
{
    // Set before the list starts, so that enumeration itself meets the refusal and must still keep
    // a path that opens later.
    SimFaultSwitches().denyReadWrite = true;
    clDeviceList *disks = StartList(CreateDiskList());
    clNtDisk *bay1 = DiskOfBay(disks, 1);
    ASSERT_NE(bay1, nullptr);
    HANDLE h = OpenDeviceByName(bay1->GetDevicePath());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseDeviceHandle(h);
    EXPECT_EQ(bay1->GetDeviceNumber(), SimDiskNumber(1));
}

// Opens of the bay disks fail with the given error; everything else reaches the dock.
DWORD refusal;
HANDLE(WINAPI *dockCreateFile)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
// Takes the place of CreateFileA in DeviceBinding. Both spellings are searched because strstr is
// case-sensitive and the stored path is upper case. The error is set just before returning, where
// a failed open would leave it for GetLastError.
HANDLE WINAPI RefuseBayOpens(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                             DWORD disposition, DWORD flags, HANDLE templ)
{
    if (strstr(name, "USBSTOR") || strstr(name, "usbstor")) {
        SetLastError(refusal);
        return INVALID_HANDLE_VALUE;
    }
    return dockCreateFile(name, access, share, sa, disposition, flags, templ);
}

// A path is tested by opening it: access denied still means that a device is there, so the path is
// kept, while the other two errors drop it. The disk is listed in each case.
TEST_F(Enumeration, PathThatFailsTheOpenTest)
{
    struct {
        DWORD error;
        bool keepsPath;
    } cases[] = {{ERROR_FILE_NOT_FOUND, false}, {ERROR_GEN_FAILURE, false}, {ERROR_ACCESS_DENIED, true}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.error);
        refusal = c.error;
        dockCreateFile = DeviceBinding.CreateFileA;
        DeviceBinding.CreateFileA = RefuseBayOpens;
        clDeviceList *disks = StartList(CreateDiskList());
        // Restored as soon as enumeration is done, so the -1 and 0 answers below come from the
        // missing path and not from refused opens.
        DeviceBinding.CreateFileA = dockCreateFile;
        // Found by key, since DiskOfBay would miss a disk whose path was dropped.
        clNtDisk *bay1 = static_cast<clNtDisk *>(FindDeviceByKey(disks, SimDevnodeOfDisk(1)));
        ASSERT_NE(bay1, nullptr) << "listed in either case";
        EXPECT_EQ(bay1->GetDevicePath() != nullptr, c.keepsPath);
        if (!c.keepsPath) {
            EXPECT_EQ(bay1->GetDeviceNumber(), -1);
            EXPECT_EQ(bay1->GetSectorSize(), 0u);
            EXPECT_EQ(bay1->GetDiskSize(), 0u);
            EXPECT_EQ(bay1->GetBusType(), 0);
            EXPECT_FALSE(bay1->IsRemovable());
            EXPECT_EQ(FindUsbDeviceOfDisk(bay1), nullptr);
        }
        // Drops this pass's lists so that the next error starts with a fresh enumeration; bay1
        // must not be used after it.
        ReleaseDeviceLists();
    }
}

// A failed query must not be cached: after two answers of -1 the same object gives the real number
// once the fault is cleared.
TEST_F(Enumeration, DeviceNumberThatIsNotADiskIsAskedAgain)
{
    clDeviceList *disks = StartList(CreateDiskList());
    clNtDisk *bay1 = DiskOfBay(disks, 1);
    ASSERT_NE(bay1, nullptr);
    SimFaultSwitches().deviceNumberNotDisk = true;
    EXPECT_EQ(bay1->GetDeviceNumber(), -1);
    EXPECT_EQ(bay1->GetDeviceNumber(), -1);
    SimFaultSwitches().deviceNumberNotDisk = false;
    EXPECT_EQ(bay1->GetDeviceNumber(), SimDiskNumber(1));
}

TEST_F(Enumeration, ConfigurationManagerProperties)
{
    uint32_t devnode = SimDevnodeOfDisk(1);
    ULONG size = 0;
    char *name = static_cast<char *>(GetDevnodePropertyA(devnode, kCmDrpFriendlyName, REG_SZ, &size));
    ASSERT_NE(name, nullptr);
    // The size counts the terminating NUL. The block belongs to the caller, who releases it with
    // free.
    EXPECT_EQ(size, strlen(name) + 1);
    free(name);
    // A type other than the stored one gives null, and the size pointer may be null. Devnode 0 and
    // a number that names no device fail the same way.
    EXPECT_EQ(GetDevnodePropertyA(devnode, kCmDrpFriendlyName, REG_MULTI_SZ, nullptr), nullptr);
    EXPECT_EQ(GetDevnodePropertyA(0, kCmDrpFriendlyName, REG_SZ, nullptr), nullptr);
    EXPECT_EQ(GetDevnodePropertyA(0x7FFFFF, kCmDrpFriendlyName, REG_SZ, nullptr), nullptr);
    EXPECT_TRUE(IsDevnodeStarted(devnode));
    EXPECT_EQ(GetDevnodeStatus(0x7FFFFF), 0u);
    EXPECT_EQ(GetParentDevnode(devnode), SimDevnodeOfDock());
    EXPECT_EQ(GetParentDevnode(0x7FFFFF), 0u);
}

TEST_F(Enumeration, DriveLettersMapToTheirDisks)
{
    clDeviceList *disks = StartList(CreateDiskList());
    clDeviceList *drives = StartList(CreateDriveList());
    clNtDisk *bay1 = DiskOfBay(disks, 1);
    clNtDisk *bay2 = DiskOfBay(disks, 2);
    ASSERT_NE(bay1, nullptr);
    clDevice *e = FindDriveByLetter(drives, 'E');
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hotPlugState, HotPlugNew);
    ASSERT_NE(FindDriveByLetter(drives, 'F'), nullptr);
    EXPECT_EQ(FindDiskOfDriveLetter('E'), bay1);
    EXPECT_EQ(FindDiskOfDriveLetter('F'), bay2);
    EXPECT_EQ(FindDiskOfDriveLetter(0), nullptr);
    // Bit 0 is A: 'e' sets bit 4 (0x10) although it is lower case, and 'Z' adds bit 25 while
    // keeping the bit already there.
    EXPECT_EQ(AddLetterToUnitMask(0, 'e'), 1u << 4);
    EXPECT_EQ(AddLetterToUnitMask(1, 'Z'), 1u | (1u << 25));

    // Device-number query refused: the volume's first extent names the disk.
    bay1->GetDeviceNumber();  // cached before the fault
    // The two faults are added in turn. With the first, the letter is resolved through the
    // extent's disk number, matched against bay 1's cached one; with both, no route is left and
    // the lookup gives null.
    SimFaultSwitches().deviceNumber = true;
    EXPECT_EQ(FindDiskOfDriveLetter('E'), bay1);
    SimFaultSwitches().extents = true;
    EXPECT_EQ(FindDiskOfDriveLetter('E'), nullptr);
    SimFaultSwitches() = SimFaults();
    SimFaultSwitches().deviceNumberNotDisk = true;
    EXPECT_EQ(FindNtDiskOfDriveLetter('E'), nullptr) << "a volume on a non-disk device type";
}

UINT forcedType;
UINT(WINAPI *dockDriveType)(LPCSTR);
// Overrides the answer for E only; other roots reach the saved function, which must be set before
// the swap.
UINT WINAPI ForcedDriveType(LPCSTR root) { return root[0] == 'E' ? forcedType : dockDriveType(root); }

// Feeds system drive types for E and checks both the code and whether E leads to bay 1. Only
// removable and fixed drives do; 7, which is not a system type, is reported as 0.
TEST_F(Enumeration, OnlyRemovableAndFixedDrivesHaveADisk)
{
    clDeviceList *disks = StartList(CreateDiskList());
    clNtDisk *bay1 = DiskOfBay(disks, 1);
    dockDriveType = DeviceBinding.GetDriveTypeA;
    DeviceBinding.GetDriveTypeA = ForcedDriveType;
    struct {
        UINT system, code;
        bool mapped;
    } cases[] = {{DRIVE_REMOVABLE, 2, true}, {DRIVE_FIXED, 3, true},
                 {DRIVE_REMOTE, 4, false},   {DRIVE_CDROM, 5, false},
                 {DRIVE_RAMDISK, 6, false},  {DRIVE_NO_ROOT_DIR, 1, false},
                 {DRIVE_UNKNOWN, 0, false},  {7, 0, false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.system);
        forcedType = c.system;
        EXPECT_EQ(GetDriveTypeCode('E'), c.code);
        EXPECT_EQ(FindDiskOfDriveLetter('E') == bay1, c.mapped);
    }
    DeviceBinding.GetDriveTypeA = dockDriveType;
    EXPECT_EQ(GetDriveTypeCode(0), 0u);
}

TEST_F(Enumeration, BothBaysHangFromTheDock)
{
    clDeviceList *disks = StartList(CreateDiskList());
    clDeviceList *usb = StartList(CreateUsbList());
    clNtDisk *bay1 = DiskOfBay(disks, 1);
    clNtDisk *bay2 = DiskOfBay(disks, 2);
    ASSERT_NE(bay1, nullptr);
    ASSERT_NE(bay2, nullptr);
    clUsb *dock = FindUsbDeviceOfDisk(bay1);
    ASSERT_NE(dock, nullptr);
    // Both disks must lead to the same object, because one dock carries the two bays.
    EXPECT_EQ(FindUsbDeviceOfDisk(bay2), dock);
    EXPECT_EQ(dock->deviceKey, SimDevnodeOfDock());
    EXPECT_EQ(dock->nodeKind, kUsbDevice);
    EXPECT_EQ(dock->owner, usb);
    EXPECT_EQ(GetDiskBusKind(bay1), 7);
    EXPECT_EQ(FindUsbDeviceOfDisk(nullptr), nullptr);
    int kinds[256] = {};
    for (clZelkObject *m = usb->First(); m; m = m->next)
        ++kinds[static_cast<clUsb *>(m)->nodeKind];
    EXPECT_GE(kinds[kUsbHostController], 1);
    EXPECT_GE(kinds[kUsbHub], 1);
    EXPECT_NE(dock->GetDisplayName(), nullptr);
}

TEST_F(Enumeration, ClassNodeFoundAsParentBecomesAUsbDevice)
{
    clDeviceList *disks = StartList(CreateDiskList());
    clDeviceList *usb = CreateUsbList();
    // Registered but not started, so that the dock enters the list as a class node through the
    // next call and not as an interface.
    ASSERT_TRUE(RegisterDeviceList(usb));
    EnumerateDeviceClass(usb, &kGuidDevClassUsb, 0, NewUsbClassNode);
    clUsb *node = static_cast<clUsb *>(FindDeviceByKey(usb, SimDevnodeOfDock()));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->nodeKind, kUsbClassNode);
    EXPECT_EQ(node->GetDevicePath(), nullptr) << "found by class: no interface";
    // The lookup changes the existing node to kUsbDevice in place, so its kind as a class node has
    // to be checked before this call.
    EXPECT_EQ(FindUsbDeviceOfDisk(DiskOfBay(disks, 1)), node);
    EXPECT_EQ(node->nodeKind, kUsbDevice);
}

// The main window's part: device-change messages go to the registry.
LRESULT CALLBACK WatchProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_DEVICECHANGE) {
        HandleDeviceMessage(m, wp, lp);
        return TRUE;
    }
    return DefWindowProcA(w, m, wp, lp);
}

HWND MakeWatchWindow()
{
    // A class name can be registered only once per process, so the flag lets the function be
    // called again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = WatchProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "DiskLayerWatch";
        RegisterClassA(&wc);
        registered = true;
    }
    return CreateWindowA("DiskLayerWatch", "watch", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

std::vector<clDevice *> handled;
// The poll: acknowledges arrivals, deletes removed devices.
void Poll(clDevice *d)
{
    handled.push_back(d);
    // The device is gone after DeleteDevice, so its state is changed only on the other branch.
    if (d->hotPlugState == HotPlugRemoved)
        DeleteDevice(d);
    else if (d->hotPlugState != HotPlugAcknowledged)
        d->hotPlugState = HotPlugAcknowledged;
}

// Follows one unplug and replug through the lists. Removal hides devices from lookups at once, but
// the disk objects stay until a poll deletes them; on arrival, letters return at once and disks
// only after a delayed rescan.
TEST_F(Enumeration, UnplugAndPlugTheDock)
{
    HWND window = MakeWatchWindow();
    ASSERT_NE(window, nullptr);
    clDeviceList *disks = CreateDiskList();
    clDeviceList *drives = CreateDriveList();
    clDeviceList *usb = CreateUsbList();
    ASSERT_TRUE(RegisterDeviceList(disks));
    ASSERT_TRUE(RegisterDeviceList(drives));
    ASSERT_TRUE(RegisterDeviceList(usb));
    StartDeviceLists(window);
    EXPECT_NE(static_cast<clNtDiskList *>(disks)->notification, nullptr);
    EXPECT_NE(static_cast<clWinUsbList *>(usb)->deviceNotification, nullptr);
    DeviceTick(Poll);  // acknowledges everything listed at the start
    ASSERT_NE(DiskOfBay(disks, 1), nullptr);
    ASSERT_NE(FindDriveByLetter(drives, 'E'), nullptr);
    const int disksBefore = disks->Count();

    ASSERT_TRUE(SimUnplugDock());
    EXPECT_EQ(DiskOfBay(disks, 1), nullptr) << "removed disks are invisible";
    EXPECT_EQ(DiskOfBay(disks, 2), nullptr);
    EXPECT_EQ(FindDriveByLetter(drives, 'E'), nullptr);
    EXPECT_EQ(FindDeviceByKey(usb, SimDevnodeOfDock()), nullptr);
    for (int i = 0; i < 12; ++i)
        DeviceTick(Poll);
    EXPECT_EQ(disks->Count(), disksBefore - 2) << "the poll deleted both bay disks";

    ASSERT_TRUE(SimPlugDock());
    EXPECT_NE(FindDriveByLetter(drives, 'E'), nullptr) << "volume arrivals add letters at once";
    EXPECT_EQ(DiskOfBay(disks, 1), nullptr) << "disks wait for the rescan";
    ASSERT_EQ(GetDeviceRegistry().rescanPending, 1);
    // Ten ticks must leave the disks unlisted; the eleventh runs the rescan.
    for (int tick = 1; tick <= 10; ++tick)
        DeviceTick(Poll);
    EXPECT_EQ(DiskOfBay(disks, 1), nullptr);
    DeviceTick(Poll);
    clNtDisk *bay1 = DiskOfBay(disks, 1);
    ASSERT_NE(bay1, nullptr);
    // The tick that lists the disk leaves it new; the next one hands it to Poll.
    EXPECT_EQ(bay1->hotPlugState, HotPlugNew);
    ASSERT_NE(DiskOfBay(disks, 2), nullptr);
    EXPECT_NE(FindUsbDeviceOfDisk(bay1), nullptr);
    handled.clear();
    DeviceTick(Poll);
    EXPECT_EQ(bay1->hotPlugState, HotPlugAcknowledged);

    // A medium change on a letter frees its cached name and flags it.
    clDevice *e = FindDriveByLetter(drives, 'E');
    ASSERT_NE(e, nullptr);
    // Fills the name cache, so that the medium change has something to free.
    e->GetDisplayName();
    ASSERT_TRUE(SimMediaChange('E'));
    EXPECT_EQ(e->hotPlugState, HotPlugMediaChanged);

    // The lists go while the window they were started with still exists.
    ReleaseDeviceLists();
    DestroyWindow(window);
}

}  // namespace
