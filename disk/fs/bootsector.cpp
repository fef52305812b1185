/*
 * Classifies a volume from its first sector: the 0x55 0xAA signature first, then the FAT labels at
 * 54 and 82, then the names at 3. A FAT label is only a claim, which FatCode confirms by having
 * ReadFatGeometry derive the width from the layout. No state is kept.
 */
#include "disk/fs/bootsector.h"

#include <cstring>

#include "disk/fs/fatgeometry.h"

namespace {

bool Has(const uint8_t *sector, unsigned offset, const char *text)
{
    // Exactly 8 bytes are compared, so text must be padded with blanks to that length.
    return memcmp(sector + offset, text, 8) == 0;
}

uint8_t FatCode(const uint8_t *sector, FatWidth labelled)
{
    FatGeometry g;
    if (!ReadFatGeometry(sector, g) || g.width != labelled)
        return kFsOther;
    switch (labelled) {
    case FatWidth::Fat12: return kFsFat12;
    case FatWidth::Fat16: return kFsFat16;
    case FatWidth::Fat32: return kFsFat32;
    }
    return kFsOther;
}

}  // namespace

uint8_t RecognizeBootSector(const uint8_t *sector)
{
    if (sector[510] != 0x55 || sector[511] != 0xAA)
        return kFsNone;
    if (Has(sector, 54, "FAT16   "))
        return FatCode(sector, FatWidth::Fat16);
    if (Has(sector, 54, "FAT12   "))
        return FatCode(sector, FatWidth::Fat12);
    if (Has(sector, 82, "FAT32   ")) {
        if (Has(sector, 3, "-FVE-FS-"))
            return kFsOther;
        return FatCode(sector, FatWidth::Fat32);
    }
    if (Has(sector, 3, "NTFS    "))
        return kFsNtfs;
    if (Has(sector, 3, "EXFAT   "))
        return kFsExFat;
    return kFsOther;
}
