/*
 * Opens disks and volumes, asks them for numbers, sizes and descriptors, and transfers data at
 * byte offsets, reporting Windows error codes. The queries share one control routine that turns an
 * invalid handle or a failed call into a non-zero code, while reads and writes call the binding
 * directly. Functions that return an allocated answer free it themselves on failure and hand it to
 * the caller on success. No state is kept between calls apart from the scratch buffer used to
 * format a device name.
 */
#include "disk/device/storageio.h"

#include "foundation/bindings.h"
#include "foundation/devicebinding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads a field at any offset without alignment demands. There is no length check, so the caller
// must know that the field lies inside the buffer.
uint32_t ReadU32(const void *base, size_t offset)
{
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t *>(base) + offset, sizeof v);
    return v;
}

uint64_t ReadU64(const void *base, size_t offset)
{
    uint64_t v;
    memcpy(&v, static_cast<const uint8_t *>(base) + offset, sizeof v);
    return v;
}

// One I/O control with the caller's output buffer; 0 or the error code.
DWORD Control(HANDLE handle, DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned)
{
    if (handle == INVALID_HANDLE_VALUE)
        return ERROR_FILE_NOT_FOUND;
    // DeviceIoControl needs a place for the byte count when no OVERLAPPED is given, so a local
    // stands in and the caller's pointer can stay optional.
    DWORD got = 0;
    if (!DeviceBinding.DeviceIoControl(handle, code, in, inSize, out, outSize, &got, nullptr))
        return LastErrorOrNotFound();
    if (returned)
        *returned = got;
    return 0;
}

}  // namespace

DWORD LastErrorOrNotFound()
{
    // Must run straight after the failed call, before another call changes the last error. The
    // replacement for 0 matters because callers take 0 as success.
    DWORD e = GetLastError();
    return e ? e : ERROR_FILE_NOT_FOUND;
}

HANDLE OpenDeviceRaw(const char *name, bool readOnly)
{
    // The limit is exact: 1019 characters, the 4-character prefix and the terminator fill the 1024
    // bytes.
    if (!name || strlen(name) > kMaxDeviceNameLength)
        return INVALID_HANDLE_VALUE;
    char *text = static_cast<char *>(ScratchBuffer(1024));
    if (!text)
        return INVALID_HANDLE_VALUE;
    snprintf(text, 1024, "\\\\.\\%s", name);
    DWORD access = readOnly ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
    DWORD share = readOnly ? FILE_SHARE_READ : (FILE_SHARE_READ | FILE_SHARE_WRITE);
    return DeviceBinding.CreateFileA(text, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

HANDLE OpenDeviceByName(const char *name)
{
    if (!name)
        return INVALID_HANDLE_VALUE;
    // Callers get a writable handle where possible but are not told which kind they received, so a
    // later write can fail although the open succeeded.
    HANDLE h = OpenDeviceRaw(name, false);
    if (h == INVALID_HANDLE_VALUE)
        h = OpenDeviceRaw(name, true);
    return h;
}

HANDLE OpenVolumeByLetter(uint8_t letter)
{
    // No backslash follows the colon, because that would name the root directory instead of the
    // volume.
    char name[3] = {static_cast<char>(letter), ':', 0};
    return OpenDeviceByName(name);
}

void CloseDeviceHandle(HANDLE handle)
{
    if (handle != INVALID_HANDLE_VALUE)
        DeviceBinding.CloseHandle(handle);
}

DWORD GetStorageDeviceNumber(HANDLE handle, STORAGE_DEVICE_NUMBER *number)
{
    STORAGE_DEVICE_NUMBER local;
    // The local record makes the output optional, and the presets give a failed query defined
    // values.
    STORAGE_DEVICE_NUMBER *n = number ? number : &local;
    n->DeviceType = 0;
    n->DeviceNumber = static_cast<DWORD>(-1);
    n->PartitionNumber = 0;
    return Control(handle, kIoctlStorageGetDeviceNumber, nullptr, 0, n, sizeof *n, nullptr);
}

int GetDiskNumberOfHandle(HANDLE handle)
{
    STORAGE_DEVICE_NUMBER n;
    // Other device types number their devices separately: CD-ROM 0 and disk 0 can both exist, so
    // the number counts only together with the type.
    if (GetStorageDeviceNumber(handle, &n) != 0 || n.DeviceType != kFileDeviceDisk)
        return -1;
    return static_cast<int>(n.DeviceNumber);
}

void *GetVolumeDiskExtents(HANDLE handle, DWORD *error)
{
    DWORD localError;
    DWORD &err = error ? *error : localError;
    if (handle == INVALID_HANDLE_VALUE) {
        err = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // The answer is an 8-byte header plus 24 bytes per extent, so 32 bytes per extent suffice from
    // one extent up: three need 80 bytes and get 96.
    const DWORD extentSize = 32;  // per-extent allocation; holds the 8-byte header too
    void *buffer = calloc(1, extentSize);
    if (!buffer) {
        err = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    err = Control(handle, kIoctlVolumeGetDiskExtents, nullptr, 0, buffer, extentSize, nullptr);
    // The first buffer holds one extent. For a volume with more, the call fails but still fills in
    // the count, which sizes the second request and must be read before the buffer is freed.
    if (err == ERROR_MORE_DATA) {
        uint32_t count = ReadU32(buffer, 0);
        free(buffer);
        if (count == 0) {
            err = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        // The bound, 134217727 extents, keeps count * extentSize within 32 bits in the call below.
        if (count > 0xFFFFFFFFu / extentSize || !(buffer = calloc(count, extentSize))) {
            err = ERROR_NO_SYSTEM_RESOURCES;
            return nullptr;
        }
        err = Control(handle, kIoctlVolumeGetDiskExtents, nullptr, 0, buffer, count * extentSize, nullptr);
    }
    if (err != 0) {
        free(buffer);
        return nullptr;
    }
    if (ReadU32(buffer, 0) == 0) {  // no extent: no disk to name
        free(buffer);
        err = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    return buffer;
}

int GetDiskNumberOfVolume(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    STORAGE_DEVICE_NUMBER n;
    if (GetStorageDeviceNumber(handle, &n) == 0) {
        // A successful answer is final, even for another device type; the extents are asked only
        // when the query itself fails.
        if (n.DeviceType == kFileDeviceDisk && n.DeviceNumber != static_cast<DWORD>(-1))
            return static_cast<int>(n.DeviceNumber);
        return -1;
    }
    void *extents = GetVolumeDiskExtents(handle, nullptr);
    if (!extents)
        return -1;
    // Offset 8 is the disk number of the first extent, so a volume spread over several disks is
    // reported by that disk alone.
    int disk = static_cast<int>(ReadU32(extents, 8));
    free(extents);
    return disk;
}

DWORD GetDriveGeometry(HANDLE handle, DISK_GEOMETRY *geometry)
{
    DISK_GEOMETRY local;
    DISK_GEOMETRY *g = geometry ? geometry : &local;
    memset(g, 0, sizeof *g);
    return Control(handle, kIoctlDiskGetDriveGeometry, nullptr, 0, g, sizeof *g, nullptr);
}

uint32_t GetBytesPerSector(HANDLE handle)
{
    DISK_GEOMETRY g;
    if (GetDriveGeometry(handle, &g) != 0)
        return 0;
    return g.BytesPerSector;
}

DWORD GetLengthInfo(HANDLE handle, uint64_t *length)
{
    // The query fills a local so that the caller's value stays unchanged on failure.
    uint64_t value = 0;
    DWORD err = Control(handle, kIoctlDiskGetLengthInfo, nullptr, 0, &value, sizeof value, nullptr);
    if (err == 0 && length)
        *length = value;
    return err;
}

DWORD GetPartitionInfoEx(HANDLE handle, void *buffer144)
{
    // A null buffer goes with size 0, so the driver is never told that it may write there.
    return Control(handle, kIoctlDiskGetPartitionInfoEx, nullptr, 0, buffer144, buffer144 ? 144 : 0, nullptr);
}

DWORD GetPartitionInfo(HANDLE handle, void *buffer32)
{
    return Control(handle, kIoctlDiskGetPartitionInfo, nullptr, 0, buffer32, buffer32 ? 32 : 0, nullptr);
}

DWORD GetPartitionExtent(HANDLE handle, uint64_t *start, uint64_t *length)
{
    alignas(8) uint8_t info[144] = {};
    uint64_t s, l;
    if (GetPartitionInfoEx(handle, info) == 0) {
        // The extended record has the start at 8 and the length at 16; the legacy record below has
        // them at 0 and 8.
        s = ReadU64(info, 8);
        l = ReadU64(info, 16);
    } else {
        // Clears anything the failed extended query may have left; the same array then serves the
        // smaller legacy answer.
        memset(info, 0, sizeof info);
        DWORD err = GetPartitionInfo(handle, info);
        if (err != 0)
            return err;
        s = ReadU64(info, 0);
        l = ReadU64(info, 8);
    }
    if (start)
        *start = s;
    if (length)
        *length = l;
    return 0;
}

DWORD QueryStorageProperty(HANDLE handle, DWORD propertyId, DWORD queryType, void *buffer, DWORD size,
                           DWORD *returned)
{
    uint32_t query[3] = {propertyId, queryType, 0};
    return Control(handle, kIoctlStorageQueryProperty, query, sizeof query, buffer, size, returned);
}

void *QueryStoragePropertyAlloc(HANDLE handle, DWORD propertyId, DWORD queryType, DWORD size, DWORD *error,
                                DWORD *returned)
{
    DWORD localError;
    DWORD &err = error ? *error : localError;
    if (handle == INVALID_HANDLE_VALUE) {
        err = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // A size of 0 still allocates one byte, because calloc may return null for zero bytes and that
    // would look like lack of memory.
    void *buffer = calloc(1, size ? size : 1);
    if (!buffer) {
        err = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    DWORD got = 0;
    err = QueryStorageProperty(handle, propertyId, queryType, buffer, size, &got);
    if (err != 0) {
        free(buffer);
        return nullptr;
    }
    if (returned)
        *returned = got;
    return buffer;
}

void *GetDeviceDescriptor(HANDLE handle)
{
    DWORD got = 0;
    void *first = QueryStoragePropertyAlloc(handle, 0, 0, kDeviceDescriptorMinSize, nullptr, &got);
    if (!first)
        return nullptr;
    // The descriptor states its full size at offset 4. If it says 120 and only 40 bytes came, the
    // first buffer is dropped and the query repeated with 120.
    uint32_t size = ReadU32(first, 4);  // zero when the device returned fewer than 8 bytes
    if (size <= got)
        return first;
    free(first);
    // A device may return very little, say 8 bytes with a stated size of 36. The floor keeps the
    // fixed fields that callers read inside the allocation.
    if (size < kDeviceDescriptorMinSize)
        size = kDeviceDescriptorMinSize;
    return QueryStoragePropertyAlloc(handle, 0, 0, size, nullptr, nullptr);
}

uint8_t DescriptorRemovable(const void *descriptor)
{
    return descriptor ? static_cast<const uint8_t *>(descriptor)[10] : 0;
}

int DescriptorBusType(const void *descriptor)
{
    // Reads bytes 28 to 31, so a descriptor passed in must be at least 32 bytes long.
    return descriptor ? static_cast<int>(ReadU32(descriptor, 28)) : 0;
}

bool GetScsiAddress(HANDLE handle, ScsiAddress *address)
{
    ScsiAddress local = {};
    ScsiAddress *a = address ? address : &local;
    return Control(handle, kIoctlScsiGetAddress, nullptr, 0, a, sizeof *a, nullptr) == 0;
}

DWORD LockVolumeHandle(HANDLE volume)
{
    return Control(volume, kFsctlLockVolume, nullptr, 0, nullptr, 0, nullptr);
}

DWORD DismountVolumeHandle(HANDLE volume)
{
    return Control(volume, kFsctlDismountVolume, nullptr, 0, nullptr, 0, nullptr);
}

namespace {

OVERLAPPED PositionRecord(uint64_t offset)
{
    OVERLAPPED o;
    memset(&o, 0, sizeof o);
    // Splits the offset into two halves: 0x123456789 gives Offset 0x23456789 and OffsetHigh 1. The
    // event handle stays null from the memset.
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

}  // namespace

DWORD ReadAt(HANDLE handle, uint64_t offset, uint32_t count, void *buffer, uint32_t *moved)
{
    // Cleared before the first return, so the count is 0 on each failure path.
    if (moved)
        *moved = 0;
    if (handle == INVALID_HANDLE_VALUE)
        return ERROR_FILE_NOT_FOUND;
    // The record carries the position, so no seek is needed. It may live on the stack because
    // handles opened here are not overlapped and the call finishes before it returns.
    OVERLAPPED o = PositionRecord(offset);
    DWORD got = 0;
    if (!DeviceBinding.ReadFile(handle, buffer, count, &got, &o))
        return LastErrorOrNotFound();
    if (moved)
        *moved = got;
    return 0;
}

DWORD WriteAt(HANDLE handle, uint64_t offset, uint32_t count, const void *buffer, uint32_t *moved)
{
    if (moved)
        *moved = 0;
    if (handle == INVALID_HANDLE_VALUE)
        return ERROR_FILE_NOT_FOUND;
    OVERLAPPED o = PositionRecord(offset);
    DWORD put = 0;
    if (!DeviceBinding.WriteFile(handle, buffer, count, &put, &o))
        return LastErrorOrNotFound();
    // Success does not compare the bytes written with count; a caller that needs the whole block
    // written must check *moved.
    if (moved)
        *moved = put;
    return 0;
}
