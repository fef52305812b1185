/*
 * Recognises an FSInfo sector by its two signatures and resets its counts, refusing to write to a
 * sector that fails the check.
 */
#include "disk/fs/fatfsinfo.h"

#include <cstring>

namespace {
const uint8_t kLead[4] = {0x52, 0x52, 0x61, 0x41};
const uint8_t kStruct[4] = {0x72, 0x72, 0x41, 0x61};
}  // namespace

bool IsFsInfoSector(const uint8_t *sector, size_t sectorBytes)
{
    return sector && sectorBytes >= 512 && memcmp(sector, kLead, 4) == 0 &&
           memcmp(sector + 484, kStruct, 4) == 0;
}

bool ResetFsInfo(uint8_t *sector, size_t sectorBytes, uint32_t sectorNumber, uint32_t reservedSectors)
{
    if (sectorNumber < 1 || sectorNumber >= reservedSectors || !IsFsInfoSector(sector, sectorBytes))
        return false;
    memcpy(sector, kLead, 4);
    memcpy(sector + 484, kStruct, 4);
    // Eight bytes cover both 32-bit fields, at 488 and 492; all ones means unknown, so stale
    // values are not relied on.
    memset(sector + 488, 0xFF, 8);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return true;
}
