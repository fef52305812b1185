// Storage I/O: opening disks and volumes by device name, the storage and disk I/O control
// queries, and transfers at 64-bit byte offsets. Plain functions on system handles; every
// device call goes through DeviceBinding.
//
// Error codes: 0 success, 2 for an invalid handle passed in, the thread's last error after a
// failed system call (2 when that is 0), 1450 when memory cannot be had.
#pragma once
#include <windows.h>

#include <cstdint>

// I/O control codes used by the layer.
constexpr DWORD kIoctlStorageGetDeviceNumber = 0x2D1080;
constexpr DWORD kIoctlVolumeGetDiskExtents = 0x560000;
constexpr DWORD kIoctlDiskGetDriveGeometry = 0x70000;
constexpr DWORD kIoctlDiskGetLengthInfo = 0x7405C;
constexpr DWORD kIoctlDiskGetPartitionInfoEx = 0x70048;
constexpr DWORD kIoctlDiskGetPartitionInfo = 0x74004;
constexpr DWORD kIoctlStorageQueryProperty = 0x2D1400;
constexpr DWORD kIoctlScsiGetAddress = 0x41018;
constexpr DWORD kIoctlScsiPassThrough = 0x4D004;
constexpr DWORD kFsctlLockVolume = 0x90018;
constexpr DWORD kFsctlDismountVolume = 0x90020;

constexpr DWORD kFileDeviceDisk = 7;
constexpr int kBusTypeUsb = 7;
// The allocation every descriptor gets at least, so the fixed fields read are inside it.
constexpr DWORD kDeviceDescriptorMinSize = 40;
// Longest device name OpenDeviceRaw accepts (the "\\.\" form must fit in 1024 bytes).
constexpr size_t kMaxDeviceNameLength = 1019;

// 8-byte SCSI address record of a disk.
struct ScsiAddress {
    uint32_t Length;
    uint8_t PortNumber;
    uint8_t PathId;
    uint8_t TargetId;
    uint8_t Lun;
};
static_assert(sizeof(ScsiAddress) == 8, "SCSI address record is 8 bytes");

// The thread's last error, or 2 when it is 0.
DWORD LastErrorOrNotFound();

// Opens "\\.\<name>" (OPEN_EXISTING). Read/write: GENERIC_READ|GENERIC_WRITE shared for
// reading and writing; read-only: GENERIC_READ shared for reading. The name is formatted in
// the process scratch buffer. Null name, a name longer than kMaxDeviceNameLength or no
// scratch buffer: INVALID_HANDLE_VALUE without calling the system.
HANDLE OpenDeviceRaw(const char *name, bool readOnly);
// OpenDeviceRaw read/write, else read-only; the first valid handle or INVALID_HANDLE_VALUE.
HANDLE OpenDeviceByName(const char *name);
// Opens the volume of a drive letter ("E:") with OpenDeviceByName.
HANDLE OpenVolumeByLetter(uint8_t letter);
// Closes a handle through the binding; the invalid handle is ignored.
void CloseDeviceHandle(HANDLE handle);

// STORAGE_GET_DEVICE_NUMBER into *number (pre-set to type 0, number -1, partition 0).
DWORD GetStorageDeviceNumber(HANDLE handle, STORAGE_DEVICE_NUMBER *number);
// DeviceNumber when the query succeeds and the device type is a disk (7); else -1.
int GetDiskNumberOfHandle(HANDLE handle);
// The VOLUME_DISK_EXTENTS answer (caller frees) or null with *error set (optional). An answer
// without any extent is null with error 2.
void *GetVolumeDiskExtents(HANDLE handle, DWORD *error);
// Disk number of the disk holding an open volume: the device-number query (disk type only),
// else the first disk extent; -1 when neither gives one.
int GetDiskNumberOfVolume(HANDLE handle);
// DISK_GET_DRIVE_GEOMETRY into *geometry (zeroed first).
DWORD GetDriveGeometry(HANDLE handle, DISK_GEOMETRY *geometry);
// BytesPerSector of the geometry; 0 on any failure.
uint32_t GetBytesPerSector(HANDLE handle);
// DISK_GET_LENGTH_INFO; *length (optional) is written only on success.
DWORD GetLengthInfo(HANDLE handle, uint64_t *length);
// DISK_GET_PARTITION_INFO_EX into a 144-byte buffer (optional).
DWORD GetPartitionInfoEx(HANDLE handle, void *buffer144);
// Legacy DISK_GET_PARTITION_INFO into a 32-byte buffer (optional).
DWORD GetPartitionInfo(HANDLE handle, void *buffer32);
// Start and length of the partition, from the extended query or else the legacy one. Each
// output (optional) is written only on success; returns 0 or the legacy query's error.
DWORD GetPartitionExtent(HANDLE handle, uint64_t *start, uint64_t *length);
// STORAGE_QUERY_PROPERTY into the caller's buffer; *returned (optional) gets the byte count
// on success.
DWORD QueryStorageProperty(HANDLE handle, DWORD propertyId, DWORD queryType, void *buffer, DWORD size,
                           DWORD *returned);
// The same into a zeroed allocation of `size` bytes (caller frees) or null; *error and
// *returned optional (invalid handle 2, allocation 1450, else the query's error).
void *QueryStoragePropertyAlloc(HANDLE handle, DWORD propertyId, DWORD queryType, DWORD size, DWORD *error,
                                DWORD *returned);
// The device descriptor (caller frees) or null. The allocation is at least
// kDeviceDescriptorMinSize bytes and zero past what the device returned, so a field the
// device did not return reads as 0.
void *GetDeviceDescriptor(HANDLE handle);
// RemovableMedia (byte 10) of a descriptor; 0 for null.
uint8_t DescriptorRemovable(const void *descriptor);
// BusType (u32 at 28) of a descriptor; 0 for null.
int DescriptorBusType(const void *descriptor);
// SCSI_GET_ADDRESS into *address; false for an invalid handle or a failed call.
bool GetScsiAddress(HANDLE handle, ScsiAddress *address);

// FSCTL_LOCK_VOLUME (no buffers) on an open volume: the lock is held by this handle until
// it is closed. 0, 2 for an invalid handle, else the refusal's error.
DWORD LockVolumeHandle(HANDLE volume);
// FSCTL_DISMOUNT_VOLUME (no buffers): the system reads the volume afresh from the disk at
// its next access. 0, 2 for an invalid handle, else the error.
DWORD DismountVolumeHandle(HANDLE volume);

// Reads count bytes at a byte offset (the handle is not overlapped; the OVERLAPPED record
// carries the position). 0 or the error; *moved (optional) gets the bytes transferred
// (0 on failure). A read past the end succeeds with fewer bytes.
DWORD ReadAt(HANDLE handle, uint64_t offset, uint32_t count, void *buffer, uint32_t *moved = nullptr);
// Writes count bytes at a byte offset; as ReadAt.
DWORD WriteAt(HANDLE handle, uint64_t offset, uint32_t count, const void *buffer, uint32_t *moved = nullptr);
