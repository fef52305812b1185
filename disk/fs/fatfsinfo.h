// The FAT32 FSInfo sector (free cluster count and next-free hint).
#pragma once
#include <cstddef>
#include <cstdint>

// True when sector (sectorBytes >= 512) carries both FSInfo signatures (0x52 0x52 0x61 0x41
// at 0, 0x72 0x72 0x41 0x61 at 484).
bool IsFsInfoSector(const uint8_t *sector, size_t sectorBytes);

// Marks both counts of an FSInfo sector as not set (all ones at 488 and 492), rewriting the
// signatures at 0, 484 and 510; other bytes stay. Applied only when sectorNumber (the boot
// sector's FSInfo field) lies in 1 .. reservedSectors - 1 and the sector carries both
// signatures; otherwise the sector is left alone and the result is false.
bool ResetFsInfo(uint8_t *sector, size_t sectorBytes, uint32_t sectorNumber, uint32_t reservedSectors);
