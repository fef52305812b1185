/*
 * Answers questions about disks, drive letters and USB nodes. The base classes return neutral
 * values and the derived ones ask the system. Disk queries open the device by its path and close
 * it again before returning; the device number and the descriptor are kept, while sector and disk
 * size are read afresh. Display names are fetched on first use and kept in displayName until
 * FreeDisplayName drops them.
 */
#include "disk/device/device.h"

#include "disk/device/devicesetup.h"
#include "disk/device/scsi.h"
#include "disk/device/storageio.h"
#include "foundation/paths.h"
#include "foundation/textutil.h"

#include <cstdlib>
#include <new>

clDevice::~clDevice()
{
    FreeDisplayName();
    FreePath();
}

int clDevice::GetDeviceNumber() { return -1; }
const char *clDevice::GetDisplayName() { return nullptr; }
const char *clDevice::GetDevicePath() { return nullptr; }

void clDevice::SetPath(char *newPath)
{
    // Setting the pointer already held must not free it, or path would dangle.
    if (newPath != path)
        free(path);
    path = newPath;
}

void clDevice::FreePath()
{
    free(path);
    path = nullptr;
}

void clDevice::FreeDisplayName()
{
    free(displayName);
    displayName = nullptr;
}

int clDisk::GetBusType() { return 0; }
bool clDisk::IsUsb() { return false; }
bool clDisk::IsRemovable() { return false; }
uint32_t clDisk::GetSectorSize() { return 0; }
uint64_t clDisk::GetDiskSize() { return 0; }

// Released with free, so GetDeviceDescriptor has to return memory from the matching allocator. The
// base destructor then frees the name and path.
clNtDisk::~clNtDisk() { free(descriptor); }

int clNtDisk::GetDeviceNumber()
{
    if (deviceNumber != -1)
        return deviceNumber;
    HANDLE h = OpenDeviceByName(path);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    deviceNumber = GetDiskNumberOfHandle(h);
    CloseDeviceHandle(h);
    return deviceNumber;
}

const char *clNtDisk::GetDisplayName()
{
    // A failed lookup leaves null, so the next call asks again.
    if (!displayName)
        displayName = static_cast<char *>(
            GetDevnodePropertyA(static_cast<uint32_t>(deviceKey), kCmDrpFriendlyName, REG_SZ, nullptr));
    return displayName;
}

void clNtDisk::EnsureDescriptor()
{
    if (descriptor)
        return;
    // When the open fails the descriptor stays null; GetBusType and IsRemovable pass it on as it
    // is, and a later call tries again.
    HANDLE h = OpenDeviceByName(path);
    if (h == INVALID_HANDLE_VALUE)
        return;
    descriptor = GetDeviceDescriptor(h);
    CloseDeviceHandle(h);
}

int clNtDisk::GetBusType()
{
    EnsureDescriptor();
    return DescriptorBusType(descriptor);
}

bool clNtDisk::IsUsb() { return GetBusType() == kBusTypeUsb; }

bool clNtDisk::IsRemovable()
{
    EnsureDescriptor();
    return DescriptorRemovable(descriptor) != 0;
}

uint32_t clNtDisk::GetSectorSize()
{
    HANDLE h = OpenDeviceByName(path);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    uint32_t size = GetBytesPerSector(h);
    CloseDeviceHandle(h);
    return size;
}

uint64_t clNtDisk::QueryLengthInfo()
{
    HANDLE h = OpenDeviceByName(path);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    uint64_t length = 0;
    DWORD err = GetLengthInfo(h, &length);
    CloseDeviceHandle(h);
    // Failure and a length of zero look the same to GetDiskSize, and both lead it to the SCSI
    // query.
    return err == 0 ? length : 0;
}

uint64_t clNtDisk::GetDiskSize()
{
    uint64_t size = QueryLengthInfo();
    if (size != 0)
        return size;
    // The fallback object is built from this disk, used for one capacity query and deleted here.
    clScsi *scsi = CreateNtScsi(this);
    if (!scsi)
        return 0;
    size = ScsiCapacity(scsi);
    delete scsi;
    return size;
}

const char *clWinDrive::GetDisplayName()
{
    if (!displayName && letter) {
        // Letter 'E' gives "E:\" with its terminator, which fills the four bytes. While letter is
        // 0 no query is made.
        char root[4] = {static_cast<char>(letter), ':', '\\', 0};
        SHFILEINFOA info;
        // info lives on the stack, so the name is copied to the heap, where FreeDisplayName can
        // free it.
        if (ShellDisplayNameA(root, &info))
            displayName = StrDup(info.szDisplayName);
    }
    return displayName;
}

const char *clWinUsb::GetDisplayName()
{
    if (!displayName)
        displayName = static_cast<char *>(
            GetDevnodePropertyA(static_cast<uint32_t>(deviceKey), kCmDrpDeviceDesc, REG_SZ, nullptr));
    return displayName;
}

clDevice *NewNtDisk() { return new (std::nothrow) clNtDisk; }
clDevice *NewWinDrive() { return new (std::nothrow) clWinDrive; }
clDevice *NewUsbHostController() { return new (std::nothrow) clWinUsb(kUsbHostController); }
clDevice *NewUsbHub() { return new (std::nothrow) clWinUsb(kUsbHub); }
clDevice *NewUsbDevice() { return new (std::nothrow) clWinUsb(kUsbDevice); }
clDevice *NewUsbClassNode() { return new (std::nothrow) clWinUsb(kUsbClassNode); }
