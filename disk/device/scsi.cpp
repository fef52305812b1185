/*
 * Sends SCSI commands to a disk through the system's pass-through control and decodes the capacity
 * answers. A command travels from a helper such as ReadCapacity through the object's virtual Exec
 * methods to a pass-through function, and both directions end in one routine that builds the
 * request, sends it and copies the answer back. The NT object owns a device handle that it opens
 * on demand, so a command can follow a close. Objects report success as true while the
 * pass-through functions report it as 0.
 */
#include "disk/device/scsi.h"

#include "disk/device/device.h"
#include "disk/device/storageio.h"
#include "foundation/devicebinding.h"
#include "foundation/osversion.h"
#include "foundation/textutil.h"

#include <cstdlib>
#include <cstring>
#include <new>

bool clScsi::IsKindOf(const char *className) const { return className && strcmp(className, "clScsi") == 0; }

bool clScsi::ExecNoData(const uint8_t *, uint8_t) { return false; }

bool clScsi::ExecDataIn(const uint8_t *, uint8_t, void *, uint32_t &) { return false; }

bool clScsi::ExecDataOut(const uint8_t *, uint8_t, const void *, uint32_t &) { return false; }

clNtScsi::~clNtScsi()
{
    CloseDevice();
    free(devicePath);
}

bool clNtScsi::IsKindOf(const char *className) const
{
    if (className && strcmp(className, "clNtScsi") == 0)
        return true;
    return clScsi::IsKindOf(className);
}

void clNtScsi::OpenDevice()
{
    // The handle test makes repeated calls harmless: opening again would overwrite the first
    // handle and leak it.
    if (!devicePath || handle != INVALID_HANDLE_VALUE)
        return;
    if (HasRawAccess())
        handle = OpenDeviceRaw(devicePath, false);
}

void clNtScsi::CloseDevice()
{
    if (handle != INVALID_HANDLE_VALUE) {
        DeviceBinding.CloseHandle(handle);
        // Resetting the value lets a later command reopen the device and keeps the destructor from
        // closing the same handle twice.
        handle = INVALID_HANDLE_VALUE;
    }
}

bool clNtScsi::ExecNoData(const uint8_t *cdb, uint8_t cdbLength)
{
    // A no-data command is a data-out command of zero bytes, so the null buffer is never read.
    uint32_t count = 0;
    return ExecDataOut(cdb, cdbLength, nullptr, count);
}

bool clNtScsi::ExecDataIn(const uint8_t *cdb, uint8_t cdbLength, void *buffer, uint32_t &count)
{
    OpenDevice();
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    return PassThroughIn(handle, pathId, targetId, lun, cdb, cdbLength, buffer, count) == 0;
}

bool clNtScsi::ExecDataOut(const uint8_t *cdb, uint8_t cdbLength, const void *buffer, uint32_t &count)
{
    OpenDevice();
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    return PassThroughOut(handle, pathId, targetId, lun, cdb, cdbLength, buffer, count) == 0;
}

namespace {

// Copying bytes puts no alignment demand on the buffer; the value stays in host byte order.
void PutU16(uint8_t *p, uint16_t v) { memcpy(p, &v, sizeof v); }
void PutU32(uint8_t *p, uint32_t v) { memcpy(p, &v, sizeof v); }
uint32_t GetU32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Builds, sends and answers one pass-through request (both directions).
DWORD PassThrough(HANDLE handle, uint8_t pathId, uint8_t targetId, uint8_t lun, const uint8_t *cdb,
                  uint8_t cdbLength, bool dataIn, void *inBuffer, const void *outBuffer, uint32_t &count)
{
    if (handle == INVALID_HANDLE_VALUE)
        return ERROR_FILE_NOT_FOUND;
    if (!cdb)
        return ERROR_BAD_COMMAND;
    if (cdbLength > kMaxCdbLength)
        return ERROR_INVALID_PARAMETER;
    const uint32_t n = count;
    // Keeps the addition below from wrapping: with an offset of 80 the largest count is
    // 4294967215. A wrapped total would allocate less than the data copy writes.
    if (n > 0xFFFFFFFFu - kPassThroughDataOffset)
        return ERROR_INVALID_PARAMETER;
    const uint32_t total = kPassThroughDataOffset + n;
    // Zeroed memory matters because the status byte at offset 2 and the command bytes past
    // cdbLength are not set below. Sense data takes bytes 48 to 71, so it ends before the data at
    // 80.
    uint8_t *request = static_cast<uint8_t *>(calloc(1, total));
    if (!request)
        return ERROR_NO_SYSTEM_RESOURCES;
    PutU16(request + 0, kPassThroughLength);
    request[3] = pathId;
    request[4] = targetId;
    request[5] = lun;
    request[6] = cdbLength;
    request[7] = kPassThroughSenseLength;
    request[8] = dataIn ? 1 : 0;
    PutU32(request + 12, n);
    PutU32(request + 16, kPassThroughTimeout);
    PutU32(request + 20, kPassThroughDataOffset);
    PutU32(request + 24, kPassThroughSenseOffset);
    memcpy(request + kPassThroughCdbOffset, cdb, cdbLength);
    if (!dataIn && outBuffer && n)
        memcpy(request + kPassThroughDataOffset, outBuffer, n);

    DWORD returned = 0;
    DWORD result;
    // One buffer serves as input and output, so the status, the transfer length and the data come
    // back in place.
    if (!DeviceBinding.DeviceIoControl(handle, kIoctlScsiPassThrough, request, total, request, total,
                                       &returned, nullptr)) {
        result = LastErrorOrNotFound();
    } else if (request[2] != 0) {
        // The control call can succeed while the disk refuses the command. The SCSI status is
        // passed on unchanged, and a status of 2 equals ERROR_FILE_NOT_FOUND, so only zero against
        // non-zero is a clear test.
        result = request[2];
    } else {
        // The length field held the requested size and now holds the size moved: if 36 bytes were
        // asked and 20 came, 20 are copied and count becomes 20.
        uint32_t moved = GetU32(request + 12);
        if (moved > n)  // never more than the caller's buffer holds
            moved = n;
        if (dataIn && moved && inBuffer)
            memcpy(inBuffer, request + kPassThroughDataOffset, moved);
        count = moved;
        result = 0;
    }
    free(request);
    return result;
}

}  // namespace

DWORD PassThroughIn(HANDLE handle, uint8_t pathId, uint8_t targetId, uint8_t lun, const uint8_t *cdb,
                    uint8_t cdbLength, void *buffer, uint32_t &count)
{
    return PassThrough(handle, pathId, targetId, lun, cdb, cdbLength, true, buffer, nullptr, count);
}

DWORD PassThroughOut(HANDLE handle, uint8_t pathId, uint8_t targetId, uint8_t lun, const uint8_t *cdb,
                     uint8_t cdbLength, const void *buffer, uint32_t &count)
{
    return PassThrough(handle, pathId, targetId, lun, cdb, cdbLength, false, nullptr, buffer, count);
}

clScsi *CreateDiskScsi(clDisk *disk) { return CreateNtScsi(disk); }

clNtScsi *CreateNtScsi(clDisk *disk)
{
    if (!disk)
        return nullptr;
    const char *path = disk->GetDevicePath();
    if (!path)
        return nullptr;
    clNtScsi *scsi = new (std::nothrow) clNtScsi;
    if (!scsi)
        return nullptr;
    // Should the copy be null, OpenDevice does nothing and the handle test below ends the
    // creation; the destructor frees whatever was set.
    scsi->devicePath = StrDup(path);
    scsi->OpenDevice();
    if (scsi->handle == INVALID_HANDLE_VALUE) {
        delete scsi;
        return nullptr;
    }
    ScsiAddress address = {};
    // A failed address query is not fatal: path, target and unit keep their initial 0.
    if (GetScsiAddress(scsi->handle, &address)) {
        scsi->pathId = address.PathId;
        scsi->targetId = address.TargetId;
        scsi->lun = address.Lun;
    }
    return scsi;
}

bool ScsiInquiry(clScsi *scsi, void *buffer, uint32_t &count)
{
    if (!scsi)
        return false;
    // Bytes 3 and 4 hold the allocation length, high byte first: a count of 36 gives 0 and 36, and
    // 512 gives 2 and 0.
    const uint8_t cdb[6] = {0x12, 0, 0, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0};
    return scsi->ExecDataIn(cdb, sizeof cdb, buffer, count);
}

bool SendReadCapacity10(clScsi *scsi, void *buffer8)
{
    if (!scsi)
        return false;
    const uint8_t cdb[10] = {0x25};
    uint32_t count = 8;
    return scsi->ExecDataIn(cdb, sizeof cdb, buffer8, count);
}

bool SendReadCapacity16(clScsi *scsi, void *buffer12)
{
    if (!scsi)
        return false;
    uint8_t cdb[16] = {0x9E, 0x10};
    cdb[13] = 12;  // allocation length, big-endian in bytes 10-13
    uint32_t count = 12;
    return scsi->ExecDataIn(cdb, sizeof cdb, buffer12, count);
}

bool ReadCapacity10(clScsi *scsi, uint32_t *blockLength, uint32_t *lastBlock)
{
    // Starting from zeros makes a short answer decode as 0 instead of leftover stack bytes.
    uint8_t data[8] = {};
    if (!SendReadCapacity10(scsi, data))
        return false;
    // SCSI numbers arrive with the high byte first, so the bytes 00 00 02 00 become 512 after the
    // swap.
    if (lastBlock)
        *lastBlock = ByteSwap32(GetU32(data));
    if (blockLength)
        *blockLength = ByteSwap32(GetU32(data + 4));
    return true;
}

bool ReadCapacity16(clScsi *scsi, uint32_t *blockLength, uint64_t *lastBlock)
{
    uint8_t data[12] = {};
    if (!SendReadCapacity16(scsi, data))
        return false;
    if (lastBlock) {
        uint64_t v;
        memcpy(&v, data, sizeof v);
        *lastBlock = ByteSwap64(v);
    }
    if (blockLength)
        *blockLength = ByteSwap32(GetU32(data + 8));
    return true;
}

bool ReadCapacity(clScsi *scsi, uint32_t *blockLength, uint64_t *lastBlock)
{
    // The 16-byte command goes first because its block address has 64 bits. It writes the outputs
    // only on success, so a failure leaves nothing behind for the fallback to undo.
    if (ReadCapacity16(scsi, blockLength, lastBlock))
        return true;
    uint32_t last32 = 0;
    if (!ReadCapacity10(scsi, blockLength, &last32))
        return false;
    if (lastBlock)
        *lastBlock = last32;
    return true;
}

uint64_t ScsiCapacity(clScsi *scsi)
{
    uint32_t blockLength = 0;
    uint64_t lastBlock = 0;
    if (!ReadCapacity(scsi, &blockLength, &lastBlock))
        return 0;
    // Block addresses start at 0, hence the added one: a last block of 1953525167 with 512-byte
    // blocks gives 1000204886016 bytes. The product is computed in 64 bits.
    return (lastBlock + 1) * blockLength;
}
