// Device lists: the devices of one kind, with start, rescan and stop of their enumeration
// and device notifications.
#pragma once
#include "disk/device/device.h"

#include <windows.h>

class clDeviceList : public clZelkObjectList {
public:
    explicit clDeviceList(uint16_t deviceKind = kDeviceKindGeneric) : kind(deviceKind) {}
    // Enumerates and, with a window, registers for notifications; nothing in the base.
    virtual void StartList(HWND window);
    // Enumerates again; false in the base.
    virtual bool RescanList();
    // Releases the notification registrations; false in the base.
    virtual bool StopList();

    uint16_t kind;  // kind of the devices held
};

class clDiskList : public clDeviceList {
public:
    clDiskList() : clDeviceList(kDeviceKindDisk) {}
};

class clWinDiskList : public clDiskList {};

// Disks with the disk interface, as clNtDisk objects.
class clNtDiskList : public clWinDiskList {
public:
    // Unregisters the notification.
    ~clNtDiskList() override;
    void StartList(HWND window) override;
    bool RescanList() override;
    bool StopList() override;

    HDEVNOTIFY notification = nullptr;
};

class clDriveList : public clDeviceList {
public:
    clDriveList() : clDeviceList(kDeviceKindDrive) {}
};

class clWinDriveList : public clDriveList {};

// Drive letters; new letters after the start come only from volume events.
class clNtDriveList : public clWinDriveList {
public:
    void StartList(HWND window) override;
    bool StopList() override { return true; }
};

class clUsbList : public clDeviceList {
public:
    clUsbList() : clDeviceList(kDeviceKindUsb) {}
};

// Host controllers, hubs, USB devices and nodes of the USB setup class.
class clWinUsbList : public clUsbList {
public:
    // Unregisters the notifications.
    ~clWinUsbList() override;
    void StartList(HWND window) override;
    bool RescanList() override;
    bool StopList() override;

    HDEVNOTIFY deviceNotification = nullptr;
    HDEVNOTIFY hubNotification = nullptr;
    HDEVNOTIFY hostNotification = nullptr;
    HDEVNOTIFY classNotification = nullptr;

private:
    void Enumerate();
};

// Factories of the concrete lists; null without memory. The caller owns the result.
clDeviceList *CreateDiskList();
clDeviceList *CreateDriveList();
clDeviceList *CreateUsbList();
