// Storage, disk and volume I/O controls of the simulated disks, in the record layouts of
// a 32-bit process.
#include "sim/siminternal.h"

namespace simdock {

// STORAGE_DEVICE_NUMBER {u32 DeviceType, u32 DeviceNumber, u32 PartitionNumber}; 122 below 12 bytes.
static DWORD DeviceNumber(Handle &h, void *out, DWORD outSize, DWORD *returned)
{
    if (P().faults.deviceNumber)
        return ERROR_INVALID_FUNCTION;
    if (!out || outSize < 12)
        return ERROR_INSUFFICIENT_BUFFER;
    Volume *v = h.GetVolume();
    Put32(out, 0, P().faults.deviceNumberNotDisk ? FILE_DEVICE_UNKNOWN : FILE_DEVICE_DISK);
    Put32(out, 4, (uint32_t)h.disk->diskNumber);
    Put32(out, 8, v ? (uint32_t)v->partitionNumber : 0);
    *returned = 12;
    return 0;
}

// VOLUME_DISK_EXTENTS: u32 count, 4 bytes padding, then 24-byte DISK_EXTENT records
// {u32 DiskNumber, padding, i64 StartingOffset, i64 ExtentLength}. Below the 32 bytes of
// one record: invalid parameter; room for fewer records than exist: ERROR_MORE_DATA with
// the count and 32 bytes returned.
static DWORD DiskExtents(Handle &h, void *out, DWORD outSize, DWORD *returned)
{
    Volume *v = h.GetVolume();
    if (!v)
        return ERROR_INVALID_FUNCTION;  // a disk handle has no extents
    if (P().faults.extents)
        return ERROR_INVALID_FUNCTION;
    const DWORD count = (DWORD)h.disk->volumeExtents, needed = 8 + 24 * count;
    if (!out || outSize < 32)
        return ERROR_INVALID_PARAMETER;
    memset(out, 0, outSize < needed ? outSize : needed);
    Put32(out, 0, count);
    const uint32_t ss = h.disk->sectorSize;
    uint64_t piece = v->length / ss / count * ss;
    for (DWORD i = 0; i < count && 8 + 24 * (i + 1) <= outSize; ++i) {
        uint64_t start = v->offset + piece * i;
        uint64_t length = i + 1 == count ? v->length - piece * i : piece;
        Put32(out, 8 + 24 * i, (uint32_t)h.disk->diskNumber);
        Put64(out, 16 + 24 * i, start);
        Put64(out, 24 + 24 * i, length);
    }
    if (outSize < needed) {
        *returned = 32;
        return ERROR_MORE_DATA;
    }
    *returned = needed;
    return 0;
}

// DISK_GEOMETRY: i64 Cylinders, u32 MediaType, u32 TracksPerCylinder, u32 SectorsPerTrack,
// u32 BytesPerSector.
static DWORD Geometry(Handle &h, void *out, DWORD outSize, DWORD *returned)
{
    if (!out || outSize < 24)
        return ERROR_INSUFFICIENT_BUFFER;
    const Disk &d = *h.disk;
    Put64(out, 0, d.sectors / (255 * 63));
    Put32(out, 8, d.removable ? 11 /* RemovableMedia */ : 12 /* FixedMedia */);
    Put32(out, 12, 255);
    Put32(out, 16, 63);
    Put32(out, 20, d.sectorSize);
    *returned = 24;
    return 0;
}

// GET_LENGTH_INFO: the disk's or the partition's length as an i64; 122 below 8 bytes.
static DWORD LengthInfo(Handle &h, void *out, DWORD outSize, DWORD *returned)
{
    if (P().faults.lengthInfo)
        return ERROR_INVALID_FUNCTION;
    if (!out || outSize < 8)
        return ERROR_INSUFFICIENT_BUFFER;
    Volume *v = h.GetVolume();
    Put64(out, 0, v ? v->length : h.disk->Bytes());
    *returned = 8;
    return 0;
}

// PARTITION_INFORMATION_EX (144 bytes): u32 style (0 MBR) at 0, i64 StartingOffset at 8,
// i64 PartitionLength at 16, u32 PartitionNumber at 24, u8 RewritePartition at 28, MBR
// part at 32: u8 type, u8 boot, u8 recognized, u32 HiddenSectors at 36.
static DWORD PartitionInfoEx(Handle &h, void *out, DWORD outSize, DWORD *returned)
{
    if (P().faults.partitionInfoEx)
        return ERROR_INVALID_FUNCTION;
    if (!out || outSize < 144)
        return ERROR_INSUFFICIENT_BUFFER;
    memset(out, 0, 144);
    Volume *v = h.GetVolume();
    uint8_t *b = (uint8_t *)out;
    Put64(out, 8, v ? v->offset : 0);
    Put64(out, 16, v ? v->length : h.disk->Bytes());
    Put32(out, 24, v ? (uint32_t)v->partitionNumber : 0);
    if (v) {
        b[32] = v->type;
        b[33] = v->boot;
        b[34] = 1;
        Put32(out, 36, (uint32_t)(v->offset / h.disk->sectorSize));
    }
    *returned = 144;
    return 0;
}

// PARTITION_INFORMATION (32 bytes): i64 StartingOffset, i64 PartitionLength, u32
// HiddenSectors, u32 PartitionNumber, u8 type, u8 boot, u8 recognized, u8 rewrite.
static DWORD PartitionInfo(Handle &h, void *out, DWORD outSize, DWORD *returned)
{
    if (P().faults.partitionInfo)
        return ERROR_INVALID_FUNCTION;
    if (!out || outSize < 32)
        return ERROR_INSUFFICIENT_BUFFER;
    memset(out, 0, 32);
    Volume *v = h.GetVolume();
    uint8_t *b = (uint8_t *)out;
    Put64(out, 0, v ? v->offset : 0);
    Put64(out, 8, v ? v->length : h.disk->Bytes());
    Put32(out, 16, v ? (uint32_t)(v->offset / h.disk->sectorSize) : 0);
    Put32(out, 20, v ? (uint32_t)v->partitionNumber : 0);
    if (v) {
        b[24] = v->type;
        b[25] = v->boot;
        b[26] = 1;
    }
    *returned = 32;
    return 0;
}

// STORAGE_DEVICE_DESCRIPTOR (40-byte head, then the id strings): u32 Version, u32 Size,
// u8 DeviceType, u8 Modifier, u8 RemovableMedia, u8 CommandQueueing, u32 offsets of
// vendor, product, revision and serial, u32 BusType at 28, u32 RawPropertiesLength.
static DWORD QueryProperty(Handle &h, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned)
{
    if (P().faults.storageProperty)
        return ERROR_INVALID_FUNCTION;
    if (!in || inSize < 12)
        return ERROR_INVALID_PARAMETER;
    uint32_t property = Get32(in, 0), query = Get32(in, 4);
    if (property != 0 /* StorageDeviceProperty */)
        return ERROR_NOT_SUPPORTED;
    if (query == 1 /* PropertyExistsQuery */)
        return 0;
    if (query != 0)
        return ERROR_INVALID_PARAMETER;
    const Disk &d = *h.disk;
    std::vector<uint8_t> desc(40);
    auto addString = [&](size_t field, const std::string &s) {
        Put32(desc.data(), field, (uint32_t)desc.size());
        desc.insert(desc.end(), s.begin(), s.end());
        desc.push_back(0);
    };
    std::string vendor = d.vendor, product = d.product;
    vendor.resize(8, ' ');
    product.resize(16, ' ');
    addString(12, vendor);
    addString(16, product);
    addString(20, d.revision);
    addString(24, d.serial);
    Put32(desc.data(), 0, 40);  // Version: the size of the structure
    Put32(desc.data(), 4, (uint32_t)desc.size());
    desc[8] = 0;  // direct-access device
    desc[10] = d.removable;
    Put32(desc.data(), 28, d.bay ? 7 /* BusTypeUsb */ : 3 /* BusTypeAta */);
    if (!out || outSize < 8)
        return ERROR_INSUFFICIENT_BUFFER;
    DWORD n = outSize < desc.size() ? outSize : (DWORD)desc.size();
    memcpy(out, desc.data(), n);
    *returned = n;
    return 0;
}

// SCSI_ADDRESS: u32 Length (8), u8 PortNumber, PathId, TargetId, Lun.
static DWORD ScsiAddress(Handle &h, void *out, DWORD outSize, DWORD *returned)
{
    if (P().faults.scsiAddress)
        return ERROR_INVALID_FUNCTION;
    if (!out || outSize < 8)
        return ERROR_INSUFFICIENT_BUFFER;
    uint8_t *b = (uint8_t *)out;
    Put32(out, 0, 8);
    b[4] = (uint8_t)(h.disk->bay == 0 ? 0 : 2);  // port
    b[5] = 0;
    b[6] = 0;
    b[7] = (uint8_t)(h.disk->bay == 0 ? 0 : h.disk->bay - 1);  // one LUN per bay
    *returned = 8;
    return 0;
}

// FSCTL_LOCK_VOLUME: 5 while another handle is open on the volume, when a refusal is
// scheduled or when the file view cannot be given up; 1 on a disk handle.
static DWORD Lock(Handle &h)
{
    Volume *v = h.GetVolume();
    if (!v)
        return ERROR_INVALID_FUNCTION;
    if (v->lockOwner == &h)
        return ERROR_ACCESS_DENIED;  // already held by this handle
    SimFaults &f = P().faults;
    if (f.lockRefusals > 0) {
        --f.lockRefusals;
        return ERROR_ACCESS_DENIED;
    }
    for (auto &entry : P().handles) {
        const Handle &o = *entry.second;
        if (&o != &h && !o.gone && o.kind == Handle::KindVolume && o.disk == h.disk &&
            o.volumeIndex == h.volumeIndex)
            return ERROR_ACCESS_DENIED;
    }
    if (DWORD err = DetachView(*h.disk, *v))
        return err;  // files open on the view: refused
    v->lockOwner = &h;
    return 0;
}

// FSCTL_UNLOCK_VOLUME: 158 unless this handle holds the lock; the file view comes back.
static DWORD Unlock(Handle &h)
{
    Volume *v = h.GetVolume();
    if (!v)
        return ERROR_INVALID_FUNCTION;
    if (v->lockOwner != &h)
        return ERROR_NOT_LOCKED;
    v->lockOwner = nullptr;
    v->dismounted = false;
    AttachView(*h.disk, *v);
    return 0;
}

// FSCTL_DISMOUNT_VOLUME: marks the volume dismounted (disk writes into it are allowed).
static DWORD Dismount(Handle &h)
{
    Volume *v = h.GetVolume();
    if (!v)
        return ERROR_INVALID_FUNCTION;
    if (!(h.access & (GENERIC_READ | GENERIC_WRITE)))
        return ERROR_ACCESS_DENIED;
    v->dismounted = true;
    return 0;
}

DWORD StorageControl(Handle &h, DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned)
{
    *returned = 0;
    switch (code) {
    case kIoctlStorageGetDeviceNumber: return DeviceNumber(h, out, outSize, returned);
    case kIoctlVolumeGetDiskExtents: return DiskExtents(h, out, outSize, returned);
    case kIoctlDiskGetDriveGeometry: return Geometry(h, out, outSize, returned);
    case kIoctlDiskGetLengthInfo: return LengthInfo(h, out, outSize, returned);
    case kIoctlDiskGetPartitionInfoEx: return PartitionInfoEx(h, out, outSize, returned);
    case kIoctlDiskGetPartitionInfo: return PartitionInfo(h, out, outSize, returned);
    case kIoctlStorageQueryProperty: return QueryProperty(h, in, inSize, out, outSize, returned);
    case kIoctlScsiGetAddress: return ScsiAddress(h, out, outSize, returned);
    case kFsctlLockVolume: return Lock(h);
    case kFsctlUnlockVolume: return Unlock(h);
    case kFsctlDismountVolume: return Dismount(h);
    default: return ERROR_INVALID_FUNCTION;
    }
}

}  // namespace simdock
