/*
 * Turns what Windows reports about devices into members of the device lists, and links drive
 * letters, disks and USB nodes to each other. Enumeration walks a device-information set, skips
 * what the list already holds and appends a new object keyed by its devnode. Later lookups build
 * on that: a letter leads through the disk number of its volume to a listed disk, and a disk's key
 * leads through its parent devnode to a listed USB node. These lookups search the registered
 * lists, so they find nothing before the lists are registered and filled.
 */
#include "disk/device/enumeration.h"

#include "disk/device/device.h"
#include "disk/device/devicelists.h"
#include "disk/device/devicesetup.h"
#include "disk/device/hotplug.h"
#include "disk/device/storageio.h"
#include "foundation/devicebinding.h"
#include "foundation/textutil.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

const GUID kGuidDevInterfaceDisk = {
    0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
const GUID kGuidDevInterfaceUsbHostController = {
    0x3abf6f2d, 0x71c4, 0x462a, {0x8a, 0x92, 0x1e, 0x68, 0x61, 0xe6, 0xaf, 0x27}};
const GUID kGuidDevInterfaceUsbHub = {
    0xf18a0e88, 0xc30c, 0x11d0, {0x88, 0x15, 0x00, 0xa0, 0xc9, 0x06, 0xbe, 0xd8}};
const GUID kGuidDevInterfaceUsbDevice = {
    0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
// A setup class, unlike the interface classes above. SetupDiGetClassDevs reads a GUID as one or
// the other depending on DIGCF_DEVICEINTERFACE in the flags, so the two must agree.
const GUID kGuidDevClassUsb = {0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

const char *StripDevicePathPrefix(const char *path)
{
    if (!path || strlen(path) < 5)
        return path;
    if (strncmp(path, "\\\\?\\", 4) == 0 || strncmp(path, "\\\\.\\", 4) == 0)
        return path + 4;
    return path;
}

bool IsOpenableDevicePath(const char *path)
{
    HANDLE h = OpenDeviceRaw(path, false);
    if (h == INVALID_HANDLE_VALUE)
        h = OpenDeviceRaw(path, true);
    if (h != INVALID_HANDLE_VALUE) {
        CloseDeviceHandle(h);
        return true;
    }
    // Access denied proves that the device exists. The code belongs to the second open, so no
    // other call may come between.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

char *GetInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface, bool openTest)
{
    char *detail = static_cast<char *>(GetInterfaceDetail(set, iface));
    if (!detail)
        return nullptr;
    // Stored paths lack the prefix because the lookups by interface name drop it too before they
    // compare.
    const char *path = StripDevicePathPrefix(detail + kDetailPathOffset);
    char *copy = nullptr;
    if (!openTest || IsOpenableDevicePath(path)) {
        copy = StrDup(path);
        if (copy)
            for (char *p = copy; *p; ++p)
                *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    }
    // path points into detail, so the buffer can go only after the test and the copy.
    free(detail);
    return copy;
}

// Only adds: a device that has disappeared is neither flagged nor deleted here. Running it again
// on a filled list is what a rescan needs, since listed devices are skipped.
void EnumerateDeviceClass(clDeviceList *list, const GUID *classGuid, DWORD flags, DeviceFactory factory)
{
    if (!list || !factory)
        return;
    HDEVINFO set = DeviceBinding.SetupDiGetClassDevsA(classGuid, nullptr, nullptr, flags);
    if (set == INVALID_HANDLE_VALUE)
        return;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA info;
        DWORD err = EnumDeviceInfo(set, index, &info);
        if (err == ERROR_NO_MORE_ITEMS)
            break;
        if (err != 0)
            continue;
        // The lookup ignores members flagged removed, so a device that comes back under the same
        // devnode gets a new object.
        if (!IsDevnodeStarted(info.DevInst) || FindDeviceByKey(list, info.DevInst))
            continue;
        char *path = nullptr;
        SP_DEVICE_INTERFACE_DATA iface;
        // Without an interface, or with one that cannot be opened, path stays null and the device
        // is still added, identified by its devnode alone.
        if (EnumDeviceInterface(set, classGuid, index, &iface) == 0) {
            path = GetInterfacePath(set, &iface, true);
            if (path && FindDeviceByPath(list, path)) {
                free(path);
                continue;
            }
        }
        clDevice *device = factory();
        if (!device) {
            free(path);
            continue;
        }
        AppendDevice(list, device);
        device->deviceKey = info.DevInst;
        if (path)
            device->SetPath(path);
    }
    DeviceBinding.SetupDiDestroyDeviceInfoList(set);
}

void AddLogicalDrives(clDeviceList *driveList)
{
    // GetLogicalDrives uses the same bit order as a volume event's unit mask, so both share one
    // routine; its failure value 0 adds nothing.
    AddDrivesOfMask(driveList, DeviceBinding.GetLogicalDrives());
}

HDEVNOTIFY RegisterInterfaceNotification(HWND window, const GUID *classGuid)
{
    if (!window)
        return nullptr;
    // The fixed part of a device-interface record: size at 0, type at 4, a reserved field at 8 and
    // the class GUID at 12 to 27. The name from 28 on stays empty.
    uint8_t record[32] = {};
    const uint32_t size = sizeof record, type = DBT_DEVTYP_DEVICEINTERFACE;
    memcpy(record + 0, &size, 4);
    memcpy(record + 4, &type, 4);
    memcpy(record + 12, classGuid, sizeof(GUID));
    return DeviceBinding.RegisterDeviceNotificationA(window, record, DEVICE_NOTIFY_WINDOW_HANDLE);
}

UINT GetDriveTypeCode(uint8_t letter)
{
    if (letter == 0)
        return 0;
    char root[4] = {static_cast<char>(letter), ':', '\\', 0};
    UINT type = DeviceBinding.GetDriveTypeA(root);
    return (type >= 1 && type <= 6) ? type : 0;
}

clDisk *FindNtDiskOfDriveLetter(uint8_t letter)
{
    HANDLE h = OpenVolumeByLetter(letter);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    int number = GetDiskNumberOfVolume(h);
    CloseDeviceHandle(h);
    // A missing disk list or a number of -1 gives null here, so neither needs a test of its own.
    clDevice *device = FindDeviceByNumber(FindDeviceList(kDeviceKindDisk), number);
    return (device && device->kind == kDeviceKindDisk) ? static_cast<clDisk *>(device) : nullptr;
}

clDisk *FindDiskOfDriveLetter(uint8_t letter)
{
    UINT type = GetDriveTypeCode(letter);
    // Filtering by type first means that network, optical and RAM drives are never opened.
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED)
        return nullptr;
    return FindNtDiskOfDriveLetter(letter);
}

uint32_t AddLetterToUnitMask(uint32_t mask, uint8_t letter)
{
    uint8_t upper = AsciiUpper(letter);
    if (upper < 'A' || upper > 'Z')
        return mask;
    // For example, mask 1 (A) with letter 'c' gives 1 | (1 << 2) = 5, that is A and C.
    return mask | (1u << (upper - 'A'));
}

clDevice *FindUsbNodeByParent(uint32_t devnode)
{
    clDeviceList *usb = FindDeviceList(kDeviceKindUsb);
    if (!usb)
        return nullptr;
    // A failed parent query gives 0, which FindDeviceByKey never matches.
    return FindDeviceByKey(usb, GetParentDevnode(devnode));
}

bool IsUsbDeviceNode(clDevice *device)
{
    if (!device || device->kind != kDeviceKindUsb)
        return false;
    clUsb *usb = static_cast<clUsb *>(device);
    // This test changes the node: the new kind stays in the list for later callers. Nodes of other
    // kinds fail the test unchanged.
    if (usb->nodeKind == kUsbClassNode)
        usb->nodeKind = kUsbDevice;
    return usb->nodeKind == kUsbDevice;
}

clDevice *FindUsbParentOfNtDisk(clDisk *disk)
{
    if (!disk || disk->GetBusType() != kBusTypeUsb)
        return nullptr;
    // A disk's key is the devnode stored by EnumerateDeviceClass, so narrowing it to 32 bits loses
    // nothing. Only the direct parent is examined, not nodes further up.
    clDevice *node = FindUsbNodeByParent(static_cast<uint32_t>(disk->deviceKey));
    return IsUsbDeviceNode(node) ? node : nullptr;
}

clDevice *FindUsbNodeOfDisk(clDisk *disk) { return disk ? FindUsbParentOfNtDisk(disk) : nullptr; }

clUsb *FindUsbDeviceOfDisk(clDisk *disk)
{
    clDevice *node = FindUsbNodeOfDisk(disk);
    return (node && node->kind == kDeviceKindUsb) ? static_cast<clUsb *>(node) : nullptr;
}

int GetDiskBusKind(clDisk *disk) { return disk ? disk->GetBusType() : 0; }
