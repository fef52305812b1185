// Device objects: disks, drive letters and USB nodes, each owned by the device list of its
// kind.
#pragma once
#include "foundation/objectlist.h"

#include <cstdint>

// Hot-plug state of a device between the device lists and the program's poll.
enum HotPlugState : uint8_t {
    HotPlugInitial = 0,       // constructed, not yet in a list
    HotPlugNew = 1,           // appended by an enumeration or a new drive letter
    HotPlugMediaChanged = 2,  // a media event named its drive letter
    HotPlugAcknowledged = 3,  // the poll has handled state 1 or 2
    HotPlugRemoved = 4,       // a removal event named it; invisible to every lookup
};

// Device kinds (also the kinds of the lists that hold them).
constexpr uint16_t kDeviceKindGeneric = 0;
constexpr uint16_t kDeviceKindDrive = 1;
constexpr uint16_t kDeviceKindDisk = 2;
constexpr uint16_t kDeviceKindUsb = 5;

// USB node kinds.
constexpr uint8_t kUsbHostController = 1;
constexpr uint8_t kUsbHub = 2;
constexpr uint8_t kUsbDevice = 3;
constexpr uint8_t kUsbClassNode = 255;  // found by setup class; becomes 3 as a disk's parent

class clDevice : public clZelkObject {
public:
    explicit clDevice(uint16_t deviceKind = kDeviceKindGeneric) : kind(deviceKind) {}
    // Frees the display name, then the path.
    ~clDevice() override;

    // Device number; -1 in the base.
    virtual int GetDeviceNumber();
    // Display text owned by the object; null in the base.
    virtual const char *GetDisplayName();
    // Device path owned by the object; null in the base.
    virtual const char *GetDevicePath();

    const char *GetPath() const { return path; }
    // Frees the old path and takes ownership of the new one (heap string or null).
    void SetPath(char *newPath);
    void FreePath();
    void FreeDisplayName();

    char *path = nullptr;  // interface path without prefix, upper case; owned
    uint16_t kind;
    uint8_t hotPlugState = HotPlugInitial;
    uint64_t deviceKey = 0;       // devnode in the low 32 bits; 0 when none
    char *displayName = nullptr;  // cached display text; owned
};

class clDisk : public clDevice {
public:
    clDisk() : clDevice(kDeviceKindDisk) {}
    // STORAGE_BUS_TYPE number (7 USB); 0 in the base.
    virtual int GetBusType();
    virtual bool IsUsb();
    virtual bool IsRemovable();
    // Bytes per sector; 0 in the base.
    virtual uint32_t GetSectorSize();
    // Size in bytes; 0 in the base.
    virtual uint64_t GetDiskSize();
};

// A disk of the NT family, queried through its device path. Every query answers with its
// neutral value (-1, null, 0, false) when the device cannot be opened.
class clNtDisk : public clDisk {
public:
    // Frees the descriptor.
    ~clNtDisk() override;
    // Cached after the first successful answer; -1 is asked again next time.
    int GetDeviceNumber() override;
    // The friendly-name property, cached.
    const char *GetDisplayName() override;
    const char *GetDevicePath() override { return path; }
    int GetBusType() override;
    bool IsUsb() override;
    bool IsRemovable() override;
    // Opens the device on every call.
    uint32_t GetSectorSize() override;
    // The length query, else the READ CAPACITY answer; 0 when neither gives one.
    uint64_t GetDiskSize() override;

    // Fetches and caches the storage descriptor once it can be had.
    void EnsureDescriptor();
    // The length query's answer; 0 on failure.
    uint64_t QueryLengthInfo();

    int deviceNumber = -1;
    void *descriptor = nullptr;  // STORAGE_DEVICE_DESCRIPTOR, owned
};

class clDrive : public clDevice {
public:
    clDrive() : clDevice(kDeviceKindDrive) {}
    uint8_t letter = 0;  // 'A'..'Z'; 0 while not set
};

// A drive letter named by the shell.
class clWinDrive : public clDrive {
public:
    // The shell display name of the root folder ("E:\"), cached until a media change.
    const char *GetDisplayName() override;
};

class clUsb : public clDevice {
public:
    explicit clUsb(uint8_t kindOfNode = 0) : clDevice(kDeviceKindUsb), nodeKind(kindOfNode) {}
    uint8_t nodeKind;
};

class clWinUsb : public clUsb {
public:
    explicit clWinUsb(uint8_t kindOfNode) : clUsb(kindOfNode) {}
    // The device-description property, cached.
    const char *GetDisplayName() override;
    const char *GetDevicePath() override { return path; }
};

// Factories used by the enumeration and the drive-letter events; null without memory.
clDevice *NewNtDisk();
clDevice *NewWinDrive();
clDevice *NewUsbHostController();
clDevice *NewUsbHub();
clDevice *NewUsbDevice();
clDevice *NewUsbClassNode();
