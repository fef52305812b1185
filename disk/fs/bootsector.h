// Recognising a volume's file system from its first sector.
#pragma once
#include <cstdint>

// File-system codes.
constexpr uint8_t kFsNone = 0;  // no valid boot sector
constexpr uint8_t kFsFat12 = 1;
constexpr uint8_t kFsFat16 = 6;
constexpr uint8_t kFsFat32 = 0x0C;
constexpr uint8_t kFsNtfs = 7;
constexpr uint8_t kFsExFat = 0x0D;
constexpr uint8_t kFsOther = 0xFF;  // other or unsupported

// Takes the first 512 bytes of a volume; returns its file-system code. A FAT volume's type is
// decided by its count of data clusters; a type label that disagrees with it, a parameter
// block that does not describe a usable volume, or an encrypted FAT32 volume give kFsOther.
// A sector without 0x55 0xAA at 510 gives kFsNone.
uint8_t RecognizeBootSector(const uint8_t *sector);
