// The dock's vendor commands sent through a disk's SCSI command object, the recognition and
// opening of a two-bay dock, the vendor channel, and the bay-to-bay sector copy.
#pragma once
#include "foundation/errors.h"
#include <windows.h>

#include <cstdint>

class clDisk;
class clScsi;

// The command object of bay slot 0's disk while a copy run is in dock mode; null while closed.
// Owned here: made by OpenVendorChannel, deleted by CloseVendorChannel.
extern clScsi *VendorChannel;

// Device code from the INQUIRY data at offset 36 (64-byte request): 6, 2, 4, or 0 when the
// code is another, the inquiry fails, fewer than 40 bytes come back or scsi is null.
int QueryDeviceCode(clScsi *scsi);

// Bay status (0x67, 4 bytes in). True only when the transfer succeeds with exactly 4 bytes
// and the reply is not refused; then the index and code are stored (either may be null).
// A null object gives false.
bool QueryBayStatus(clScsi *scsi, uint8_t *bayIndex, uint8_t *bayCode);

// Mode command (0x64). False for a null object or a failed command.
bool SendModeCommand(clScsi *scsi, uint8_t mode);
// Set source (0x60) / set target (0x61): the bay's code and the run's first sector (low 48
// bits sent). False for a null object or a failed command.
bool SendSetSource(clScsi *scsi, uint8_t bayCode, int64_t sector);
bool SendSetTarget(clScsi *scsi, uint8_t bayCode, int64_t sector);
// Start copy (0x62) of sectorCount sectors (low 48 bits sent). False for a null object or a
// failed command.
bool SendStartCopy(clScsi *scsi, int64_t sectorCount);

// Set source (code 0, sourceSector), set target (targetBayCode, targetSector), start copy
// (count); stops at the first failure and returns false then.
bool CopyFromFirstBay(clScsi *scsi, int64_t sourceSector, uint8_t targetBayCode, int64_t targetSector,
                      int64_t count);
// Set source (sourceBayCode, sourceSector), set target (code 0, targetSector), start copy
// (count); stops at the first failure and returns false then.
bool CopyToFirstBay(clScsi *scsi, uint8_t sourceBayCode, int64_t sourceSector, int64_t targetSector,
                    int64_t count);

// True when the disk is on USB, its INQUIRY device code belongs to the two-bay group and its
// bay status names bay index 0 with bay code 0. False for a null disk or any failure.
bool IsDockDisk(clDisk *disk);

// Opens the dock of the user's chosen disk: sends mode 2 (result ignored), puts the disk
// into bay slot 0 with code 0, then looks for the partner bay. When no command object can
// be made for the disk (or the disk is null), nothing changes.
void OpenDock(clDisk *disk);

// Enters into the bay slots every other USB disk of the disk list behind the same USB node
// as bay slot 0's disk that answers a bay status with index 0 or 1 (later answers overwrite
// earlier ones, index 0 replaces slot 0). False only when there is no disk list.
bool FindPartnerBays();

// Makes the vendor channel from bay slot 0's disk when it is not open: 0, or 1450 when no
// command object can be made.
DWORD OpenVendorChannel();
// Deletes the vendor channel, if any; it is null afterwards.
void CloseVendorChannel();

// Has the dock copy byteCount bytes (whole sectors; a remainder is dropped) from the disk in
// sourceBay at sourceOffset to the disk in targetBay at targetOffset, through the vendor
// channel. With source bay 0 the target is targetBay's slot; otherwise the target is bay 0.
// Returns 0, or 29 when a command fails, the channel is closed, a bay index is not 0 or 1,
// bay slot 0 has no sector size, the two slots' sector sizes differ, or an offset is
// negative or not a whole number of sectors.
DWORD DockCopySectors(int sourceBay, int64_t sourceOffset, int targetBay, int64_t targetOffset,
                      uint32_t byteCount);
