/*
 * Fills the disk, drive and USB lists and subscribes the disk and USB lists to device
 * notifications. StartList enumerates first and then registers for the given window; RescanList
 * repeats only the enumeration. The lists keep the notification handles until StopList or the
 * destructor releases them. Each enumeration gets a factory that creates the device objects of its
 * kind.
 */
#include "disk/device/devicelists.h"

#include "disk/device/enumeration.h"
#include "foundation/devicebinding.h"

#include <new>

namespace {

// Clears the caller's handle after release, so StopList followed by the destructor unregisters it
// once. Null handles are skipped.
void Unregister(HDEVNOTIFY &handle)
{
    if (handle) {
        DeviceBinding.UnregisterDeviceNotification(handle);
        handle = nullptr;
    }
}

}  // namespace

void clDeviceList::StartList(HWND) {}
bool clDeviceList::RescanList() { return false; }
bool clDeviceList::StopList() { return false; }

clNtDiskList::~clNtDiskList() { Unregister(notification); }

void clNtDiskList::StartList(HWND window)
{
    EnumerateDeviceClass(this, &kGuidDevInterfaceDisk, kDigcfPresentInterfaces, NewNtDisk);
    // Without a window the list is filled but gets no notifications. StopList has to come before
    // another StartList, since the new handle overwrites the old one.
    if (window)
        notification = RegisterInterfaceNotification(window, &kGuidDevInterfaceDisk);
}

bool clNtDiskList::RescanList()
{
    EnumerateDeviceClass(this, &kGuidDevInterfaceDisk, kDigcfPresentInterfaces, NewNtDisk);
    return true;
}

bool clNtDiskList::StopList()
{
    Unregister(notification);
    return true;
}

void clNtDriveList::StartList(HWND) { AddLogicalDrives(this); }

clWinUsbList::~clWinUsbList()
{
    Unregister(deviceNotification);
    Unregister(hubNotification);
    Unregister(hostNotification);
    Unregister(classNotification);
}

void clWinUsbList::Enumerate()
{
    EnumerateDeviceClass(this, &kGuidDevInterfaceUsbHostController, kDigcfPresentInterfaces,
                         NewUsbHostController);
    EnumerateDeviceClass(this, &kGuidDevInterfaceUsbHub, kDigcfPresentInterfaces, NewUsbHub);
    EnumerateDeviceClass(this, &kGuidDevInterfaceUsbDevice, kDigcfPresentInterfaces, NewUsbDevice);
    // This pass goes by the USB setup class instead of a device interface, so it does not pass the
    // interface flag used above.
    EnumerateDeviceClass(this, &kGuidDevClassUsb, 0, NewUsbClassNode);
}

void clWinUsbList::StartList(HWND window)
{
    Enumerate();
    if (!window)
        return;
    // One handle per GUID, matching the four passes of Enumerate; a GUID added there needs its own
    // registration here and its release in both StopList and the destructor.
    deviceNotification = RegisterInterfaceNotification(window, &kGuidDevInterfaceUsbDevice);
    hubNotification = RegisterInterfaceNotification(window, &kGuidDevInterfaceUsbHub);
    hostNotification = RegisterInterfaceNotification(window, &kGuidDevInterfaceUsbHostController);
    classNotification = RegisterInterfaceNotification(window, &kGuidDevClassUsb);
}

bool clWinUsbList::RescanList()
{
    Enumerate();
    return true;
}

bool clWinUsbList::StopList()
{
    Unregister(deviceNotification);
    Unregister(hubNotification);
    Unregister(hostNotification);
    Unregister(classNotification);
    return true;
}

clDeviceList *CreateDiskList() { return new (std::nothrow) clNtDiskList; }
clDeviceList *CreateDriveList() { return new (std::nothrow) clNtDriveList; }
clDeviceList *CreateUsbList() { return new (std::nothrow) clWinUsbList; }
