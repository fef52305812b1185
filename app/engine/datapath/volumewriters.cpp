/*
 * Chooses the writer for a file-system code from registered pointers. SetVolumeWriters has to come
 * before the first lookup, and the writers must outlive their registration, since only their
 * addresses are kept.
 */
#include "app/engine/datapath/volumewriters.h"

namespace {

constexpr uint8_t kFat12 = 1, kFat16 = 6, kFat32 = 0x0C, kNtfs = 7;

const CopyVolumeWriter *FatWriter = nullptr;
const CopyVolumeWriter *NtfsWriter = nullptr;
const CopyVolumeWriter *TestWriter = nullptr;

bool IsFat(uint8_t code) { return code == kFat12 || code == kFat16 || code == kFat32; }

}  // namespace

void SetVolumeWriters(const CopyVolumeWriter *fat, const CopyVolumeWriter *ntfs)
{
    FatWriter = fat;
    NtfsWriter = ntfs;
}

void SetVolumeWriterForTest(const CopyVolumeWriter *writer) { TestWriter = writer; }

const CopyVolumeWriter *FindVolumeWriter(uint8_t fsCode)
{
    // Other codes are refused before TestWriter is considered, so it replaces only the FAT and
    // NTFS writers.
    if (!IsFat(fsCode) && fsCode != kNtfs)
        return nullptr;
    if (TestWriter)
        return TestWriter;
    return IsFat(fsCode) ? FatWriter : NtfsWriter;
}

const CopyVolumeWriter *ContextWriter(const VolumeContext *context)
{
    return context ? FindVolumeWriter(context->fsCode) : nullptr;
}
