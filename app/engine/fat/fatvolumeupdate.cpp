// FAT volume writer: target chains resized for their sources, target entries rewritten, and
// the changed FAT sectors, directories and FSInfo written back.
#include "app/engine/fat/fatvolume.h"

#include "app/engine/fat/fatvolumeinternal.h"
#include "app/engine/ntfs/ntfsvolume.h"
#include "disk/fs/fatdirentry.h"
#include "disk/fs/fatfsinfo.h"
#include "disk/fs/fattime.h"

#include <cstdlib>
#include <cstring>

using namespace fatvolume;

namespace {

constexpr uint8_t kAttrWritable = 0x27;  // read-only, hidden, system, archive
constexpr uint8_t kAttrKept = 0x18;      // directory, volume label

void PutU16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t *p, uint32_t v)
{
    PutU16(p, uint16_t(v));
    PutU16(p + 2, uint16_t(v >> 16));
}

// True when the chain from first is reached only through its own entry: nothing else (no
// FAT entry, no other matched entry) points at its first cluster and every later cluster
// has one predecessor.
bool ChainIsExclusive(const FatVolumeData &v, uint32_t first)
{
    if (first < 2 || first >= v.entryCount || v.predecessors[first] != 1)
        return false;
    uint32_t steps = 0;
    for (uint32_t c = NextCluster(v, first); c; c = NextCluster(v, c)) {
        if (v.predecessors[c] != 1 || ++steps >= v.entryCount)
            return false;
    }
    return true;
}

// Keeps the predecessor counts of one chain in step: released (its clusters counted as
// pointed at by nobody) before it changes, entered again afterwards. The first cluster's
// count (its entry) is left to the caller.
void ReleaseChainCounts(FatVolumeData &v, uint32_t first)
{
    uint32_t steps = 0;
    for (uint32_t c = NextCluster(v, first); c && steps < v.entryCount; c = NextCluster(v, c), ++steps)
        v.predecessors[c] = 0;
}
void EnterChainCounts(FatVolumeData &v, uint32_t first)
{
    if (first < 2 || first >= v.entryCount)
        return;
    uint32_t steps = 0;
    for (uint32_t c = NextCluster(v, first); c && steps < v.entryCount; c = NextCluster(v, c), ++steps)
        v.predecessors[c] = 1;
}

// Marks the FAT sectors holding the entry of every cluster of the chain from first (the
// chain is walked as far as it is valid).
void MarkEntrySectors(FatVolumeData &v, uint32_t cluster)
{
    const uint32_t sector = v.geometry.bytesPerSector;
    uint64_t from = 0, to = 0;  // bytes [from, to] of the entry
    switch (Width(v)) {
    case FatWidth::Fat12:
        from = uint64_t(cluster) * 3 / 2;
        to = from + 1;
        break;
    case FatWidth::Fat16:
        from = uint64_t(cluster) * 2;
        to = from + 1;
        break;
    case FatWidth::Fat32:
        from = uint64_t(cluster) * 4;
        to = from + 3;
        break;
    }
    if (to >= v.fatSize)
        to = v.fatSize - 1;
    for (uint64_t s = from / sector; s <= to / sector; ++s)
        v.dirtySectors[s / 8] = uint8_t(v.dirtySectors[s / 8] | (1u << (s % 8)));
}
void MarkChainSectors(FatVolumeData &v, uint32_t first)
{
    if (first < 2 || first >= v.entryCount)
        return;
    MarkEntrySectors(v, first);
    uint32_t steps = 0;
    for (uint32_t c = NextCluster(v, first); c && steps < v.entryCount; c = NextCluster(v, c), ++steps)
        MarkEntrySectors(v, c);
    v.fatUnwritten = true;
}

bool SectorDirty(const FatVolumeData &v, uint32_t s) { return (v.dirtySectors[s / 8] >> (s % 8)) & 1; }

// FAT32: marks the FSInfo counts unknown when its sector is valid (else leaves it alone).
// 0, 1450, or the read or write error.
DWORD ResetVolumeFsInfo(VolumeContext *volume, const FatVolumeData &v)
{
    const FatGeometry &g = v.geometry;
    if (g.width != FatWidth::Fat32 || g.fsInfoSector == 0 || g.fsInfoSector >= g.reservedSectors)
        return 0;
    uint8_t *sector = static_cast<uint8_t *>(malloc(g.bytesPerSector));
    if (!sector)
        return kErrorNoMemory;
    const uint64_t at = uint64_t(g.fsInfoSector) * g.bytesPerSector;
    DWORD error = VolumeRead(volume, at, sector, g.bytesPerSector);
    if (!error && ResetFsInfo(sector, g.bytesPerSector, g.fsInfoSector, g.reservedSectors))
        error = VolumeWrite(volume, at, sector, g.bytesPerSector);
    free(sector);
    return error;
}

// The bytes the marked FAT sectors had on the disk before one write of them, so a failed
// update can put them back (only the changed sectors are held).
struct FatUndo {
    uint8_t *bytes = nullptr;     // the old sectors, in sector order
    uint32_t *sectors = nullptr;  // their numbers, ascending
    uint32_t count = 0;
    FatUndo() = default;
    FatUndo(const FatUndo &) = delete;
    FatUndo &operator=(const FatUndo &) = delete;
    ~FatUndo()
    {
        free(bytes);
        free(sectors);
    }
};

// Reads the first FAT's marked sectors into undo. 0, 1450 or the read error.
DWORD SaveMarkedSectors(VolumeContext *volume, const FatVolumeData &v, FatUndo &undo)
{
    const uint32_t sector = v.geometry.bytesPerSector;
    const uint32_t sectors = v.fatSize / sector;
    uint32_t count = 0;
    for (uint32_t s = 0; s < sectors; ++s)
        count += SectorDirty(v, s) ? 1 : 0;
    if (count == 0)
        return 0;
    undo.sectors = static_cast<uint32_t *>(malloc(size_t(count) * sizeof(uint32_t)));
    undo.bytes = static_cast<uint8_t *>(malloc(size_t(count) * sector));
    if (!undo.sectors || !undo.bytes)
        return kErrorNoMemory;
    for (uint32_t s = 0; s < sectors;) {
        if (!SectorDirty(v, s)) {
            ++s;
            continue;
        }
        uint32_t end = s + 1;
        while (end < sectors && SectorDirty(v, end))
            ++end;
        DWORD error = VolumeRead(volume, v.fat1Offset + uint64_t(s) * sector,
                                 undo.bytes + size_t(undo.count) * sector, (end - s) * sector);
        if (error)
            return error;
        for (; s < end; ++s)
            undo.sectors[undo.count++] = s;
    }
    return 0;
}

// Writes the old sectors of undo back to every FAT copy (runs of adjacent sectors at once),
// so the FAT on the disk again matches the directories written before. Each write is tried
// even after one fails; nothing more can be done about a failed one.
void RestoreSavedSectors(VolumeContext *volume, const FatVolumeData &v, const FatUndo &undo)
{
    const uint32_t sector = v.geometry.bytesPerSector;
    for (uint32_t i = 0; i < undo.count;) {
        uint32_t end = i + 1;
        while (end < undo.count && undo.sectors[end] == undo.sectors[end - 1] + 1)
            ++end;
        const uint64_t offset = uint64_t(undo.sectors[i]) * sector;
        for (uint32_t copy = 0; copy < v.fatCount; ++copy)
            VolumeWrite(volume, v.fat1Offset + uint64_t(copy) * v.fatSize + offset,
                        undo.bytes + size_t(i) * sector, (end - i) * sector);
        i = end;
    }
}

enum class DirIo { Read, Write, Restore };

// Moves bytes (laid out as the directory's own) between memory and where the directory
// lies: the fixed root region, or each run in order. Read and Write stop at the first
// error; Restore (putting old bytes back) still tries the runs after a failed one. 0 or
// the first read or write error.
DWORD MoveDirectory(VolumeContext *volume, const FatVolumeData &v, const FatDirData &d, uint8_t *bytes,
                    DirIo io)
{
    const auto move = [&](uint64_t at, uint8_t *from, uint32_t length) {
        return io == DirIo::Read ? VolumeRead(volume, at, from, length)
                                 : VolumeWrite(volume, at, from, length);
    };
    if (!d.runs)
        return move(v.rootOffset, bytes, d.bufferSize);
    DWORD first = 0;
    for (uint32_t i = 0; i < d.runs->runCount; ++i) {
        const ByteRun &r = d.runs->runs()[i];
        const DWORD error = move(r.volumeOffset, bytes + r.fileStart, uint32_t(r.length));
        if (error && !first)
            first = error;
        if (error && io != DirIo::Restore)
            break;
    }
    return first;
}

// Writes the marked FAT sectors to every copy, lowest first, copy by copy, and clears the
// marks of what was written. Their bytes on the disk are first saved into undo, and the
// FSInfo counts are marked unknown, so no step of this, failed or cut short, leaves a free
// count the FAT on the disk does not have. A failed write puts the saved sectors back
// before its error is returned (the marks stay). 0, 1450, or the read or write error.
DWORD WriteChangedFatSectors(VolumeContext *volume, FatVolumeData &v, FatUndo &undo)
{
    if (!v.fatUnwritten)
        return 0;
    if (DWORD error = SaveMarkedSectors(volume, v, undo))
        return error;
    if (DWORD error = ResetVolumeFsInfo(volume, v))
        return error;
    const uint32_t sector = v.geometry.bytesPerSector;
    const uint32_t sectors = v.fatSize / sector;
    uint32_t s = 0;
    while (s < sectors) {
        if (!SectorDirty(v, s)) {
            ++s;
            continue;
        }
        uint32_t end = s + 1;
        while (end < sectors && SectorDirty(v, end))
            ++end;
        const uint32_t offset = s * sector, bytes = (end - s) * sector;
        for (uint32_t copy = 0; copy < v.fatCount; ++copy) {
            DWORD error = VolumeWrite(volume, v.fat1Offset + uint64_t(copy) * v.fatSize + offset,
                                      v.fat + offset, bytes);
            if (error) {
                RestoreSavedSectors(volume, v, undo);
                return error;
            }
        }
        s = end;
    }
    for (uint32_t i = 0; i < undo.count; ++i)
        v.dirtySectors[undo.sectors[i] / 8] =
            uint8_t(v.dirtySectors[undo.sectors[i] / 8] & ~(1u << (undo.sectors[i] % 8)));
    v.fatUnwritten = false;
    return 0;
}

DWORD ResizeWithWidth(const VolumeContext *source, VolumeContext *target, CopyPair *pair, FatWidth width,
                      FatDataCopy copy)
{
    const FatVolumeData *v = GetFatVolumeData(target);
    if (!v || Width(*v) != width)
        return kErrorInconsistent;
    return ResizeFatTarget(source, target, pair, copy);
}

// The NTFS source refusals.
DWORD CheckNtfsSource(const CopyPair *pair)
{
    if (!pair || !pair->sourceNode)
        return kErrorBadParameter;
    const FileInfo &info = pair->sourceNode->info;
    if (info.size >> 32)
        return kErrorDiskFull;
    if (info.attributes & (FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED))
        return kErrorNotSupported;
    return 0;
}

// Writes the length bytes of value over the start of the target's runs and zeros over the
// rest of them, run by run; each run written counts as done. 0; 1 for runs that hold less
// than the value or more than 16 MiB (a value kept in a file record is far smaller); 1450;
// the write error.
DWORD WriteResidentData(const VolumeContext *target, const ByteRunList *runs, const uint8_t *value,
                        uint32_t length, CopyPair *pair)
{
    if (!runs)
        return length ? kErrorInconsistent : 0;
    if (runs->totalBytes < length || runs->totalBytes > 0x1000000 || (length && !value))
        return kErrorInconsistent;
    uint8_t *buffer = static_cast<uint8_t *>(calloc(1, size_t(runs->totalBytes) + 1));
    if (!buffer)
        return kErrorNoMemory;
    if (length)
        memcpy(buffer, value, length);
    DWORD error = 0;
    for (uint32_t i = 0; i < runs->runCount && !error; ++i) {
        const ByteRun &r = runs->runs()[i];
        error = VolumeWrite(target, r.volumeOffset, buffer + r.fileStart, uint32_t(r.length));
        if (!error)
            pair->bytesDone += r.length;
    }
    free(buffer);
    return error;
}

// Writes zeros over the target's bytes from file offset from to the end of its runs; the
// sector that holds from keeps its bytes in front of it (read, cleared behind them, written
// back). Nothing counts as done. 0, 1450, the read or write error.
DWORD ZeroTargetFrom(const VolumeContext *target, const ByteRunList *runs, uint64_t from)
{
    const FatVolumeData *v = GetFatVolumeData(target);
    if (!v || !runs || from >= runs->totalBytes)
        return 0;
    const uint32_t sector = v->geometry.bytesPerSector;
    uint8_t *zeros = static_cast<uint8_t *>(calloc(1, kVolumeIoPiece + sector));
    if (!zeros)
        return kErrorNoMemory;
    uint8_t *partial = zeros + kVolumeIoPiece;
    DWORD error = 0;
    for (uint32_t i = 0; i < runs->runCount && !error; ++i) {
        const ByteRun &r = runs->runs()[i];
        if (r.fileEnd <= from)
            continue;
        uint64_t at = from > r.fileStart ? from - r.fileStart : 0;  // within the run
        if (const uint32_t keep = uint32_t(at % sector)) {
            const uint64_t start = r.volumeOffset + at - keep;
            error = VolumeRead(target, start, partial, sector);
            if (error)
                break;
            memset(partial + keep, 0, sector - keep);
            error = VolumeWrite(target, start, partial, sector);
            at += sector - keep;
        }
        while (!error && at < r.length) {
            const uint32_t n = r.length - at < kVolumeIoPiece ? uint32_t(r.length - at) : kVolumeIoPiece;
            error = VolumeWrite(target, r.volumeOffset + at, zeros, n);
            at += n;
        }
    }
    free(zeros);
    return error;
}

// The data copy of the NTFS-source handlers: data kept in the source's file record is
// written into the target's clusters by WriteResidentData; otherwise the dock copies the
// source's runs (holes as zeros), and when the source's initialized size is below its size
// the target's bytes from there on become zeros, as a reader of the source sees them.
DWORD CopyNtfsSourceData(const VolumeContext *source, const VolumeContext *target, CopyPair *pair)
{
    const auto *set = static_cast<const NtfsRecordSet *>(pair->sourceNode->fsData);
    const ByteRunList *runs = FatNodeByteRuns(pair->targetNode);
    if (set && set->dataResident)
        return WriteResidentData(target, runs, set->residentValue, set->residentLength, pair);
    DWORD error = CopyDataNtfsToFat(source, target, pair);
    if (!error && set && set->initializedSize < pair->sourceNode->info.size)
        error = ZeroTargetFrom(target, runs, set->initializedSize);
    return error;
}

bool EncodeTime(uint64_t fileTime, uint16_t *date, uint16_t *time, uint8_t *tenMs)
{
    DateTimeFields fields{};
    if (!FileTimeToLocalDateTime(fileTime, fields))
        return false;
    return EncodeFatDateTime(date, time, tenMs, &fields);
}

}  // namespace

DWORD ResizeFatTarget(const VolumeContext *source, VolumeContext *target, CopyPair *pair, FatDataCopy copy)
{
    FatVolumeData *v = GetFatVolumeData(target);
    if (!v || !pair || !pair->sourceNode || !pair->targetNode || !copy)
        return kErrorInconsistent;
    FileNode *node = pair->targetNode;
    const FileNode *from = pair->sourceNode;
    if (node->fileRef == kFatUnsetRef)
        return kErrorNotFound;
    FatFileData *f = FileDataOf(node);
    if (!f)
        return kErrorInconsistent;
    const FatWidth w = Width(*v);
    // The chain as it is on the disk (searched against its size), not a planned size.
    const uint32_t h = f->runs ? uint32_t(node->fileRef) : 0;
    const uint64_t a = f->runs ? f->clusters : 0;
    const uint64_t sourceSize = uint32_t(from->info.size);
    const uint64_t c = ClustersFor(sourceSize, v->clusterSize);
    if (a != 0 && !ChainIsExclusive(*v, h))
        return kErrorInconsistent;

    if (c == a) {
        if (f->runs)
            f->runs->dataSize = sourceSize;
        DWORD error = copy(source, target, pair);
        if (error)
            return error;
        return UpdateFatTargetEntry(node, from, h);
    }
    if (c == 0) {
        MarkChainSectors(*v, h);
        ReleaseChainCounts(*v, h);
        if (!FatFreeChain(w, v->table, h)) {
            EnterChainCounts(*v, h);
            return kErrorInconsistent;
        }
        v->fatDirty = true;
        v->predecessors[h] = 0;  // free, and its entry is about to leave it
        FreeByteRunList(f->runs);
        f->runs = nullptr;
        f->clusters = 0;
        return UpdateFatTargetEntry(node, from, 0);
    }
    if (c >= v->entryCount)
        return kErrorDiskFull;
    if (a == 0) {
        const uint32_t fresh = FatAllocateChain(w, v->table, uint32_t(c));
        if (fresh == 0)
            return kErrorDiskFull;
        v->fatDirty = true;
        MarkChainSectors(*v, fresh);
        ByteRunList *runs = nullptr;
        uint32_t clusters = 0;
        DWORD error = ChainToByteRuns(*v, fresh, sourceSize, &runs, &clusters);
        if (error) {
            FatFreeChain(w, v->table, fresh);
            return error;
        }
        f->runs = runs;
        f->clusters = clusters;
        error = copy(source, target, pair);
        if (error) {
            // Nobody's chain: free it again, so the flush leaves no lost clusters behind.
            FatFreeChain(w, v->table, fresh);
            FreeByteRunList(f->runs);
            f->runs = nullptr;
            f->clusters = 0;
            return error;
        }
        EnterChainCounts(*v, fresh);
        CountEntryReference(*v, fresh);
        return UpdateFatTargetEntry(node, from, fresh);
    }
    MarkChainSectors(*v, h);  // the tail a cut frees
    ReleaseChainCounts(*v, h);
    if (!FatSetChainLength(w, v->table, h, uint32_t(c))) {
        EnterChainCounts(*v, h);
        return kErrorDiskFull;
    }
    v->fatDirty = true;
    MarkChainSectors(*v, h);  // the clusters an extension links
    EnterChainCounts(*v, h);
    FreeByteRunList(f->runs);
    f->runs = nullptr;
    f->clusters = 0;
    uint32_t clusters = 0;
    DWORD error = ChainToByteRuns(*v, h, sourceSize, &f->runs, &clusters);
    if (error)
        return error;
    f->clusters = clusters;
    error = UpdateFatTargetEntry(node, from, h);
    if (error)
        return error;
    return copy(source, target, pair);
}

DWORD UpdateFatTargetEntry(FileNode *target, const FileNode *source, uint32_t firstCluster)
{
    if (!target || !source || target->entryOffset < 0)
        return kErrorInconsistent;
    FatDirData *d = DirDataOf(target->parent);
    if (!d || uint64_t(target->entryOffset) + kFatDirEntryBytes > d->length)
        return kErrorInconsistent;
    uint8_t *entry = d->bytes + target->entryOffset;
    bool changed = false;
    if (GetEntryFirstCluster(entry, FatWidth::Fat32) != firstCluster) {
        SetEntryFirstCluster(entry, firstCluster);
        target->fileRef = firstCluster;
        changed = true;
    }
    CopyFileInfo(&target->info, &source->info);
    if (FileInfoToFatEntry(&target->info, entry))
        changed = true;
    if (changed)
        d->dirty = true;
    return 0;
}

bool FileInfoToFatEntry(const FileInfo *info, uint8_t *entry)
{
    if (!info || !entry)
        return false;
    bool changed = false;
    if (info->size != GetEntryFileSize(entry)) {
        PutU32(entry + 28, uint32_t(info->size));
        changed = true;
    }
    const uint8_t attributes = uint8_t((info->attributes & kAttrWritable) | (entry[11] & kAttrKept));
    if (attributes != entry[11]) {
        entry[11] = attributes;
        changed = true;
    }
    uint16_t date = 0, time = 0;
    uint8_t tenMs = 0;
    if (EncodeTime(info->creationTime, &date, &time, &tenMs)) {
        PutU16(entry + 16, date);
        PutU16(entry + 14, time);
        entry[13] = tenMs;
        changed = true;
    }
    if (EncodeTime(info->lastAccessTime, &date, nullptr, nullptr)) {
        PutU16(entry + 18, date);
        changed = true;
    }
    if (EncodeTime(info->secondTime, &date, &time, nullptr)) {
        PutU16(entry + 24, date);
        PutU16(entry + 22, time);
        changed = true;
    }
    return changed;
}

DWORD CopyPairFromFatToFat12(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    return ResizeWithWidth(source, target, pair, FatWidth::Fat12, CopyDataFatToFat);
}
DWORD CopyPairFromFatToFat16(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    return ResizeWithWidth(source, target, pair, FatWidth::Fat16, CopyDataFatToFat);
}
DWORD CopyPairFromFatToFat32(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    return ResizeWithWidth(source, target, pair, FatWidth::Fat32, CopyDataFatToFat);
}

DWORD CopyPairFromNtfsToFat12(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    DWORD error = CheckNtfsSource(pair);
    return error ? error : ResizeWithWidth(source, target, pair, FatWidth::Fat12, CopyNtfsSourceData);
}
DWORD CopyPairFromNtfsToFat16(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    DWORD error = CheckNtfsSource(pair);
    return error ? error : ResizeWithWidth(source, target, pair, FatWidth::Fat16, CopyNtfsSourceData);
}
DWORD CopyPairFromNtfsToFat32(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    DWORD error = CheckNtfsSource(pair);
    return error ? error : ResizeWithWidth(source, target, pair, FatWidth::Fat32, CopyNtfsSourceData);
}

DWORD UpdateFatFolder(VolumeContext *volume, FileNode *folder)
{
    FatVolumeData *v = GetFatVolumeData(volume);
    if (!v || !folder)
        return kErrorBadParameter;
    FatDirData *d = DirDataOf(folder);
    if (!d || !d->dirty)
        return 0;
    if (v->failedUpdate)
        return v->failedUpdate;
    if (d->runs)
        for (uint32_t i = 0; i < d->runs->runCount; ++i)
            if (d->runs->runs()[i].fileEnd > d->bufferSize)
                return kErrorInconsistent;
    // When this call writes FAT sectors, they and the directory are put back if the
    // directory cannot follow them (its old bytes read first, laid out as d->bytes).
    const bool fatHere = v->fatDirty && v->fatUnwritten;
    FatUndo undo;
    uint8_t *oldDir = nullptr;
    if (fatHere) {
        oldDir = static_cast<uint8_t *>(malloc(d->bufferSize ? d->bufferSize : 1));
        if (!oldDir) {
            v->failedUpdate = kErrorNoMemory;
            return kErrorNoMemory;
        }
        DWORD error = MoveDirectory(volume, *v, *d, oldDir, DirIo::Read);
        if (!error)
            error = WriteChangedFatSectors(volume, *v, undo);
        if (error) {
            free(oldDir);
            v->failedUpdate = error;
            return error;
        }
    }
    const DWORD error = MoveDirectory(volume, *v, *d, d->bytes, DirIo::Write);
    if (error && fatHere) {
        MoveDirectory(volume, *v, *d, oldDir, DirIo::Restore);
        RestoreSavedSectors(volume, *v, undo);
        v->failedUpdate = error;
    }
    free(oldDir);
    if (error)
        return error;
    d->dirty = false;
    return 0;
}

DWORD FlushFatVolume(VolumeContext *volume)
{
    FatVolumeData *v = GetFatVolumeData(volume);
    if (!v)
        return kErrorInconsistent;
    if (!v->fatDirty)
        return 0;
    if (v->failedUpdate)
        return v->failedUpdate;
    // The FSInfo counts were marked unknown before the first changed FAT sector went out.
    FatUndo undo;
    DWORD error = WriteChangedFatSectors(volume, *v, undo);
    if (error)
        v->failedUpdate = error;
    return error;
}
