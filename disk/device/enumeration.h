// Device enumeration through the setup interface, device-interface notifications, drive
// letters and the disks and USB nodes behind them.
#pragma once
#include <windows.h>
#include <setupapi.h>

#include <cstdint>

class clDevice;
class clDeviceList;
class clDisk;
class clUsb;

// Device classes the lists enumerate.
extern const GUID kGuidDevInterfaceDisk;
extern const GUID kGuidDevInterfaceUsbHostController;
extern const GUID kGuidDevInterfaceUsbHub;
extern const GUID kGuidDevInterfaceUsbDevice;
extern const GUID kGuidDevClassUsb;

constexpr DWORD kDigcfPresentInterfaces = 0x12;  // DIGCF_PRESENT | DIGCF_DEVICEINTERFACE

using DeviceFactory = clDevice *(*)();

// Adds the started devices of a class that the list does not hold yet (by devnode or by
// path), each with state new, its devnode as key and its openable interface path (or none).
void EnumerateDeviceClass(clDeviceList *list, const GUID *classGuid, DWORD flags, DeviceFactory factory);
// The interface path without prefix, upper-cased, as a heap string; with openTest it must pass
// IsOpenableDevicePath. Null when there is none.
char *GetInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface, bool openTest);
// The path after a leading "\\?\" or "\\.\" (paths of 5 characters or more); else unchanged.
const char *StripDevicePathPrefix(const char *path);
// True when the device opens read/write or read-only, or refuses with access denied.
bool IsOpenableDevicePath(const char *path);
// Adds the drive letters that the system reports.
void AddLogicalDrives(clDeviceList *driveList);

// Registers a device-interface notification of a class for a window; null for a null window
// or on failure.
HDEVNOTIFY RegisterInterfaceNotification(HWND window, const GUID *classGuid);

// Drive type 1..6 of a letter's root; 0 for letter 0 or any other answer.
UINT GetDriveTypeCode(uint8_t letter);
// The listed disk that holds the volume of a letter, or null.
clDisk *FindNtDiskOfDriveLetter(uint8_t letter);
// As above, for removable (2) and fixed (3) drives only.
clDisk *FindDiskOfDriveLetter(uint8_t letter);
// The mask with the letter's bit set (either case).
uint32_t AddLetterToUnitMask(uint32_t mask, uint8_t letter);

// The listed USB node whose devnode is the parent of the given one, or null.
clDevice *FindUsbNodeByParent(uint32_t devnode);
// True for a USB device node; a class node (255) becomes a device node (3).
bool IsUsbDeviceNode(clDevice *device);
// The USB device that a USB disk hangs from, or null.
clDevice *FindUsbParentOfNtDisk(clDisk *disk);
clDevice *FindUsbNodeOfDisk(clDisk *disk);
// The USB node of a disk (kind 5) or null; two disks in one dock give the same node.
clUsb *FindUsbDeviceOfDisk(clDisk *disk);
// The disk's bus type; 0 for null.
int GetDiskBusKind(clDisk *disk);
