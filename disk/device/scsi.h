// SCSI command transport: a command object per disk, the pass-through request, and the
// INQUIRY and READ CAPACITY commands built on it.
#pragma once
#include <windows.h>

#include <cstdint>

class clDisk;

// Command object of one disk. The base class sends nothing.
class clScsi {
public:
    clScsi() = default;
    clScsi(const clScsi &) = delete;
    clScsi &operator=(const clScsi &) = delete;
    virtual ~clScsi() = default;

    // True for "clScsi" (exact, case-sensitive).
    virtual bool IsKindOf(const char *className) const;
    virtual void OpenDevice() {}
    virtual void CloseDevice() {}
    // Each Exec returns true when the command completed with good status. cdbLength is at
    // most 16. count: on entry the data-phase size, on return the bytes transferred.
    virtual bool ExecNoData(const uint8_t *cdb, uint8_t cdbLength);
    virtual bool ExecDataIn(const uint8_t *cdb, uint8_t cdbLength, void *buffer, uint32_t &count);
    virtual bool ExecDataOut(const uint8_t *cdb, uint8_t cdbLength, const void *buffer, uint32_t &count);

    uint8_t pathId = 0;
    uint8_t targetId = 0;
    uint8_t lun = 0;
};

// Command object that sends through the disk device's SCSI pass-through control.
class clNtScsi : public clScsi {
public:
    clNtScsi() = default;
    // Closes the handle and frees the path copy.
    ~clNtScsi() override;

    // True for "clNtScsi", else the base test.
    bool IsKindOf(const char *className) const override;
    // Opens the path read/write when a path is set, the handle is closed and the process has
    // raw device access; otherwise nothing.
    void OpenDevice() override;
    void CloseDevice() override;
    bool ExecNoData(const uint8_t *cdb, uint8_t cdbLength) override;
    bool ExecDataIn(const uint8_t *cdb, uint8_t cdbLength, void *buffer, uint32_t &count) override;
    bool ExecDataOut(const uint8_t *cdb, uint8_t cdbLength, const void *buffer, uint32_t &count) override;

    char *devicePath = nullptr;  // owned copy of the disk's device path
    HANDLE handle = INVALID_HANDLE_VALUE;
};

// Request layout of the pass-through control (44-byte 32-bit form) in a buffer of
// kPassThroughDataOffset + N bytes.
constexpr uint32_t kPassThroughLength = 44;
constexpr uint32_t kPassThroughSenseOffset = 48;
constexpr uint32_t kPassThroughSenseLength = 24;
constexpr uint32_t kPassThroughDataOffset = 80;
constexpr uint32_t kPassThroughCdbOffset = 28;
constexpr uint32_t kPassThroughTimeout = 10;
constexpr uint8_t kMaxCdbLength = 16;

// Sends a data-in command. Returns 0 (good status; count := bytes copied, never more than
// asked), 2 for an invalid handle, 22 without a command block, 87 for a block longer than 16
// bytes or a count whose request size would wrap, 1450 without memory, the driver's error, or
// a non-zero SCSI status (count and buffer then untouched).
DWORD PassThroughIn(HANDLE handle, uint8_t pathId, uint8_t targetId, uint8_t lun, const uint8_t *cdb,
                    uint8_t cdbLength, void *buffer, uint32_t &count);
// Sends a data-out (or, with count 0, a no-data) command; the buffer is optional. As above.
DWORD PassThroughOut(HANDLE handle, uint8_t pathId, uint8_t targetId, uint8_t lun, const uint8_t *cdb,
                     uint8_t cdbLength, const void *buffer, uint32_t &count);

// The command object of a disk (caller deletes it), or null.
clScsi *CreateDiskScsi(clDisk *disk);
// A clNtScsi holding the disk's device open, with its SCSI address when that can be had;
// null when the disk has no path, or the device cannot be opened (no raw access included).
clNtScsi *CreateNtScsi(clDisk *disk);

// INQUIRY with allocation length count; false for a null object or a failed command.
bool ScsiInquiry(clScsi *scsi, void *buffer, uint32_t &count);
// READ CAPACITY (10) into 8 bytes; false for a null object or a failed command.
bool SendReadCapacity10(clScsi *scsi, void *buffer8);
// READ CAPACITY (16) into 12 bytes; false for a null object or a failed command.
bool SendReadCapacity16(clScsi *scsi, void *buffer12);
// Decoded READ CAPACITY (10): block length and last block address (both optional).
bool ReadCapacity10(clScsi *scsi, uint32_t *blockLength, uint32_t *lastBlock);
// Decoded READ CAPACITY (16).
bool ReadCapacity16(clScsi *scsi, uint32_t *blockLength, uint64_t *lastBlock);
// READ CAPACITY (16), else (10) widened to 64 bits.
bool ReadCapacity(clScsi *scsi, uint32_t *blockLength, uint64_t *lastBlock);
// Disk size in bytes: (last block + 1) x block length; 0 when no capacity can be read.
uint64_t ScsiCapacity(clScsi *scsi);
