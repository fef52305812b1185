#include "app/engine/fat/fatvolume.h"

#include "disk/fs/bootsector.h"
#include "disk/fs/clusterruns.h"
#include "disk/fs/fatdirentry.h"
#include "disk/fs/fatfsinfo.h"
#include "disk/fs/fattime.h"
#include "foundation/textutil.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

namespace {

constexpr DWORD kNoMemory = 1450;
constexpr DWORD kBroken = 1;
constexpr DWORD kBadParameter = 87;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrWritable = 0x27;  // read-only, hidden, system, archive
constexpr uint8_t kAttrKept = 0x18;      // directory, volume label

uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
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

FatWidth WidthOfCode(uint8_t code, bool *known)
{
    *known = true;
    switch (code) {
    case kFsFat12: return FatWidth::Fat12;
    case kFsFat16: return FatWidth::Fat16;
    case kFsFat32: return FatWidth::Fat32;
    }
    *known = false;
    return FatWidth::Fat12;
}

FatWidth Width(const FatVolumeData &v) { return v.geometry.width; }

FatDirData *DirDataOf(const FileNode *node)
{
    auto *d = node ? static_cast<FatDirData *>(node->fsData) : nullptr;
    return d && d->kind == FatNodeKind::Folder ? d : nullptr;
}

FatFileData *FileDataOf(const FileNode *node)
{
    auto *d = node ? static_cast<FatFileData *>(node->fsData) : nullptr;
    return d && d->kind == FatNodeKind::File ? d : nullptr;
}

void FreeNodeData(FileNode *node)
{
    if (!node->fsData)
        return;
    if (FatDirData *d = DirDataOf(node)) {
        FreeByteRunList(d->runs);
        free(d->bytes);
        free(d);
    } else if (FatFileData *f = FileDataOf(node)) {
        FreeByteRunList(f->runs);
        free(f);
    }
    node->fsData = nullptr;
}

// Clusters needed for size bytes.
uint64_t ClustersFor(uint64_t size, uint32_t clusterSize)
{
    return size == 0 ? 0 : (size - 1) / clusterSize + 1;
}

// The chain from first as byte runs with the given data size. *clusters gets its length.
// 0, 1 for a broken chain or a length above limit clusters, 1450.
DWORD ChainToByteRuns(const FatVolumeData &v, uint32_t first, uint64_t dataSize, ByteRunList **out,
                      uint32_t *clusters)
{
    *out = nullptr;
    *clusters = 0;
    const uint32_t count = FatChainToRuns(Width(v), v.table, first);
    if (count == 0)
        return kBroken;
    ClusterRunList *list = NewClusterRunList(count);
    if (!list)
        return kNoMemory;
    if (FatChainToRuns(Width(v), v.table, first, list, count) != count) {
        FreeClusterRunList(list);
        return kBroken;
    }
    ByteRunList *runs = NewByteRunList(count);
    if (!runs) {
        FreeClusterRunList(list);
        return kNoMemory;
    }
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ClusterRun &c = list->runs()[i];
        ByteRun &r = runs->runs()[i];
        r.length = c.length * v.clusterSize;
        r.volumeOffset = (c.firstCluster - 2) * v.clusterSize + v.cluster2Offset;
        r.fileStart = at;
        r.fileEnd = at + r.length;
        at = r.fileEnd;
    }
    runs->totalBytes = at;
    runs->dataSize = dataSize;
    *clusters = uint32_t(list->totalClusters);
    FreeClusterRunList(list);
    *out = runs;
    return 0;
}

// Successor of cluster c in the table, or 0 when c ends or breaks its chain.
uint32_t NextCluster(const FatVolumeData &v, uint32_t c)
{
    const uint32_t next = FatGetEntry(Width(v), v.table, c);
    return next >= 2 && next < v.entryCount ? next : 0;
}

// Counts, for every cluster, the entries of the table that point at it.
void CountPredecessors(FatVolumeData &v)
{
    memset(v.predecessors, 0, v.entryCount);
    for (uint32_t c = 2; c < v.entryCount; ++c) {
        const uint32_t next = NextCluster(v, c);
        if (next && v.predecessors[next] < 255)
            ++v.predecessors[next];
    }
}

// Counts a matched directory entry (or the FAT32 root) whose first cluster is cluster.
void CountEntryReference(FatVolumeData &v, uint64_t cluster)
{
    if (cluster >= 2 && cluster < v.entryCount && v.predecessors[cluster] < 255)
        ++v.predecessors[cluster];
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
        return kNoMemory;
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
        return kNoMemory;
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

std::wstring Folded(const wchar_t *name)
{
    std::wstring key;
    for (; *name; ++name)
        key.push_back(FoldCaseW(*name));
    return key;
}

// Matches the entries of a directory to the folder's children.
void MatchEntries(FatVolumeData &v, FileNode *folder, const uint8_t *dir, uint32_t length)
{
    std::unordered_map<std::wstring, FileNode *> children;
    for (FileNode *child = folder->firstChild; child; child = child->next) {
        if (child->name)
            children.emplace(Folded(child->name), child);
    }
    if (children.empty())
        return;
    wchar_t name[kFatMaxLongName + 1];
    const size_t slots = length / kFatDirEntryBytes;
    for (size_t i = 0; i < slots; ++i) {
        const uint8_t *entry = dir + i * kFatDirEntryBytes;
        if (entry[0] == 0x00)
            break;
        if (IsFreeDirEntry(entry) || GetLongNameOrder(entry) != 0 || entry[11] == kFatAttrLongName)
            continue;
        if ((entry[11] & kFatAttrVolumeLabel) != 0)
            continue;
        if (memcmp(entry, ".       ", 8) == 0 || memcmp(entry, "..      ", 8) == 0)
            continue;
        size_t n = GetLongNameW(dir, i, name, kFatMaxLongName + 1);
        if (n == 0)
            n = GetShortNameW(entry, name);
        if (n == 0)
            continue;
        name[n] = 0;
        auto found = children.find(Folded(name));
        if (found == children.end())
            continue;
        FileNode *child = found->second;
        // A folder is matched only to a directory entry and a file only to a file entry.
        if (((entry[11] & kAttrDirectory) != 0) != (child->isFolder != 0))
            continue;
        children.erase(found);
        child->entryOffset = int32_t(i * kFatDirEntryBytes);
        child->fileRef = GetEntryFirstCluster(entry, Width(v));
        CountEntryReference(v, child->fileRef);
        FatEntryToFileInfo(entry, &child->info);
        if (children.empty())
            return;
    }
}

DWORD LoadWithWidth(VolumeContext *volume, FatWidth width)
{
    bool known = false;
    if (!volume || WidthOfCode(volume->fsCode, &known) != width || !known)
        return kBroken;
    return LoadFatVolume(volume);
}

DWORD ResizeWithWidth(const VolumeContext *source, VolumeContext *target, CopyPair *pair, FatWidth width,
                      FatDataCopy copy)
{
    const FatVolumeData *v = GetFatVolumeData(target);
    if (!v || Width(*v) != width)
        return kBroken;
    return ResizeFatTarget(source, target, pair, copy);
}

// The NTFS source refusals.
DWORD CheckNtfsSource(const CopyPair *pair)
{
    if (!pair || !pair->sourceNode)
        return kBadParameter;
    const FileInfo &info = pair->sourceNode->info;
    if (info.size >> 32)
        return kFatNoRoom;
    if (info.attributes & (FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED))
        return kFatUnsupported;
    return 0;
}

bool EncodeTime(uint64_t fileTime, uint16_t *date, uint16_t *time, uint8_t *tenMs)
{
    DateTimeFields fields{};
    if (!FileTimeToLocalDateTime(fileTime, fields))
        return false;
    return EncodeFatDateTime(date, time, tenMs, &fields);
}

}  // namespace

FatVolumeData *GetFatVolumeData(const VolumeContext *volume)
{
    return volume ? static_cast<FatVolumeData *>(volume->volumeData) : nullptr;
}

const ByteRunList *FatNodeByteRuns(const FileNode *node)
{
    if (const FatFileData *f = FileDataOf(node))
        return f->runs;
    if (const FatDirData *d = DirDataOf(node))
        return d->runs;
    return nullptr;
}

DWORD LoadFatVolume(VolumeContext *volume)
{
    if (!volume)
        return kBadParameter;
    if (volume->volumeData)
        return 0;
    const BayDisk *bay = RunBayDisk(volume->bayIndex);
    DWORD error = 0;
    uint8_t *boot = ReadVolumeBootSector(volume, &error);
    if (!boot)
        return error;
    FatGeometry g{};
    bool known = false;
    const FatWidth width = WidthOfCode(volume->fsCode, &known);
    if (!known || !bay || !ReadFatGeometry(boot, g) || g.width != width ||
        g.bytesPerSector != bay->sectorSize) {
        free(boot);
        return kBroken;
    }
    const uint64_t clusterSize = uint64_t(g.sectorsPerCluster) * g.bytesPerSector;
    const uint64_t fatSize = uint64_t(g.fatSectors) * g.bytesPerSector;
    if (clusterSize > 0x10000 || (volume->clusterSize != 0 && volume->clusterSize != clusterSize) ||
        fatSize > 0x7FFFFFFF) {
        free(boot);
        return kBroken;
    }
    // Extended flags bit 7: only the active FAT is in use; the copies are not kept equal.
    if (g.width == FatWidth::Fat32 && (boot[40] & 0x80) != 0) {
        free(boot);
        return kFatUnsupported;
    }
    auto *v = static_cast<FatVolumeData *>(calloc(1, sizeof(FatVolumeData)));
    if (!v) {
        free(boot);
        return kNoMemory;
    }
    v->bootSector = boot;
    v->bootSectorSize = bay->sectorSize;
    v->geometry = g;
    v->clusterSize = uint32_t(clusterSize);
    v->fatSize = uint32_t(fatSize);
    v->fat1Offset = uint64_t(g.reservedSectors) * g.bytesPerSector;
    v->fatCount = g.fatCount;
    v->rootOffset = g.firstRootDirSector * g.bytesPerSector;
    v->rootBytes = g.rootEntries * 32;
    v->rootRegionBytes = g.rootDirSectors * g.bytesPerSector;
    v->cluster2Offset = g.firstDataSector * g.bytesPerSector;
    v->entryCount = g.entryCount;
    v->fat = static_cast<uint8_t *>(malloc(v->fatSize));
    v->dirtySectors = static_cast<uint8_t *>(calloc(1, (v->fatSize / g.bytesPerSector + 7) / 8));
    v->predecessors = static_cast<uint8_t *>(malloc(v->entryCount));
    volume->volumeData = v;
    if (!v->fat || !v->dirtySectors || !v->predecessors) {
        FreeFatVolume(volume, nullptr);
        return kNoMemory;
    }
    error = VolumeRead(volume, v->fat1Offset, v->fat, v->fatSize);
    if (error) {
        FreeFatVolume(volume, nullptr);
        return error;
    }
    v->table = FatTable{v->fat, v->fatSize, v->entryCount};
    v->freeIndex = new (std::nothrow) FreeExtentIndex(FatBuildFreeIndex(width, v->table));
    if (!v->freeIndex) {
        FreeFatVolume(volume, nullptr);
        return kNoMemory;
    }
    if (v->freeIndex->usable())
        v->table.freeIndex = v->freeIndex;
    CountPredecessors(*v);
    if (volume->clusterSize == 0)
        volume->clusterSize = v->clusterSize;
    SetFatByteRunsReader(FatNodeByteRuns);
    return 0;
}

DWORD LoadFatVolume12(VolumeContext *volume) { return LoadWithWidth(volume, FatWidth::Fat12); }
DWORD LoadFatVolume16(VolumeContext *volume) { return LoadWithWidth(volume, FatWidth::Fat16); }
DWORD LoadFatVolume32(VolumeContext *volume) { return LoadWithWidth(volume, FatWidth::Fat32); }

DWORD SearchFatFolder(VolumeContext *volume, FileNode *folder)
{
    FatVolumeData *v = GetFatVolumeData(volume);
    if (!v || !folder)
        return kBadParameter;
    if (folder->fsData)
        return 0;
    auto *d = static_cast<FatDirData *>(calloc(1, sizeof(FatDirData)));
    if (!d)
        return kNoMemory;
    d->kind = FatNodeKind::Folder;
    const bool fixedRoot = folder->isRoot && Width(*v) != FatWidth::Fat32;
    if (fixedRoot) {
        folder->fileRef = 0;
        folder->entryOffset = 0;
        d->length = v->rootBytes;
        d->bufferSize = v->rootRegionBytes;
        d->bytes = static_cast<uint8_t *>(malloc(d->bufferSize));
        if (!d->bytes) {
            free(d);
            return kNoMemory;
        }
        DWORD error = VolumeRead(volume, v->rootOffset, d->bytes, d->bufferSize);
        if (error) {
            free(d->bytes);
            free(d);
            return error;
        }
    } else {
        if (folder->isRoot) {
            folder->fileRef = v->geometry.rootCluster;
            folder->entryOffset = 0;
            CountEntryReference(*v, folder->fileRef);
        }
        if (folder->fileRef == kFatUnsetRef || folder->fileRef == 0) {
            free(d);
            return kFatNotFound;
        }
        if (folder->fileRef >= v->entryCount) {
            free(d);
            return kBroken;
        }
        uint32_t clusters = 0;
        DWORD error = ChainToByteRuns(*v, uint32_t(folder->fileRef), 0, &d->runs, &clusters);
        if (error) {
            free(d);
            return error;
        }
        const uint64_t total = d->runs->totalBytes;
        if (total > 0x7FFFFFFF) {
            FreeByteRunList(d->runs);
            free(d);
            return kBroken;
        }
        d->length = d->bufferSize = uint32_t(total);
        d->bytes = static_cast<uint8_t *>(malloc(d->bufferSize));
        if (!d->bytes) {
            FreeByteRunList(d->runs);
            free(d);
            return kNoMemory;
        }
        for (uint32_t i = 0; i < d->runs->runCount && !error; ++i) {
            const ByteRun &r = d->runs->runs()[i];
            error = VolumeRead(volume, r.volumeOffset, d->bytes + r.fileStart, uint32_t(r.length));
        }
        if (error) {
            FreeByteRunList(d->runs);
            free(d->bytes);
            free(d);
            return error;
        }
    }
    folder->fsData = d;
    MatchEntries(*v, folder, d->bytes, d->length);
    return 0;
}

DWORD SearchFatFolder12(VolumeContext *volume, FileNode *folder) { return SearchFatFolder(volume, folder); }
DWORD SearchFatFolder16(VolumeContext *volume, FileNode *folder) { return SearchFatFolder(volume, folder); }
DWORD SearchFatFolder32(VolumeContext *volume, FileNode *folder) { return SearchFatFolder(volume, folder); }

DWORD SearchFatFile(VolumeContext *volume, FileNode *file)
{
    FatVolumeData *v = GetFatVolumeData(volume);
    if (!v || !file)
        return kBadParameter;
    if (file->fsData)
        return 0;
    if (file->fileRef == kFatUnsetRef)
        return kFatNotFound;
    ByteRunList *runs = nullptr;
    uint32_t clusters = 0;
    if (file->fileRef == 0) {
        if (file->existsOnDisk && file->info.size != 0)
            return kFatNotFound;
    } else {
        if (file->fileRef >= v->entryCount)
            return kBroken;
        DWORD error = ChainToByteRuns(*v, uint32_t(file->fileRef), file->info.size, &runs, &clusters);
        if (error)
            return error;
        if (clusters != ClustersFor(file->info.size, v->clusterSize)) {
            FreeByteRunList(runs);
            return kBroken;
        }
    }
    auto *f = static_cast<FatFileData *>(calloc(1, sizeof(FatFileData)));
    if (!f) {
        FreeByteRunList(runs);
        return kNoMemory;
    }
    f->kind = FatNodeKind::File;
    f->runs = runs;
    f->clusters = clusters;
    file->fsData = f;
    return 0;
}

DWORD SearchFatFile12(VolumeContext *volume, FileNode *file) { return SearchFatFile(volume, file); }
DWORD SearchFatFile16(VolumeContext *volume, FileNode *file) { return SearchFatFile(volume, file); }
DWORD SearchFatFile32(VolumeContext *volume, FileNode *file) { return SearchFatFile(volume, file); }

DWORD ResizeFatTarget(const VolumeContext *source, VolumeContext *target, CopyPair *pair, FatDataCopy copy)
{
    FatVolumeData *v = GetFatVolumeData(target);
    if (!v || !pair || !pair->sourceNode || !pair->targetNode || !copy)
        return kBroken;
    FileNode *node = pair->targetNode;
    const FileNode *from = pair->sourceNode;
    if (node->fileRef == kFatUnsetRef)
        return kFatNotFound;
    FatFileData *f = FileDataOf(node);
    if (!f)
        return kBroken;
    const FatWidth w = Width(*v);
    // The chain as it is on the disk (searched against its size), not a planned size.
    const uint32_t h = f->runs ? uint32_t(node->fileRef) : 0;
    const uint64_t a = f->runs ? f->clusters : 0;
    const uint64_t sourceSize = uint32_t(from->info.size);
    const uint64_t c = ClustersFor(sourceSize, v->clusterSize);
    if (a != 0 && !ChainIsExclusive(*v, h))
        return kBroken;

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
            return kBroken;
        }
        v->fatDirty = true;
        v->predecessors[h] = 0;  // free, and its entry is about to leave it
        FreeByteRunList(f->runs);
        f->runs = nullptr;
        f->clusters = 0;
        return UpdateFatTargetEntry(node, from, 0);
    }
    if (c >= v->entryCount)
        return kFatNoRoom;
    if (a == 0) {
        const uint32_t fresh = FatAllocateChain(w, v->table, uint32_t(c));
        if (fresh == 0)
            return kFatNoRoom;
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
        return kFatNoRoom;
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
        return kBroken;
    FatDirData *d = DirDataOf(target->parent);
    if (!d || uint64_t(target->entryOffset) + kFatDirEntryBytes > d->length)
        return kBroken;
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

void FatEntryToFileInfo(const uint8_t *entry, FileInfo *info)
{
    if (!entry || !info)
        return;
    info->attributes = entry[11];
    FatDateTimeToFileTime(U16(entry + 16), U16(entry + 14), entry[13], info->creationTime);
    FatDateTimeToFileTime(U16(entry + 18), 0xFFFF, 0xFF, info->lastAccessTime);
    uint64_t written = 0;
    if (FatDateTimeToFileTime(U16(entry + 24), U16(entry + 22), 0xFF, written)) {
        info->secondTime = written;
        info->thirdTime = written;
    }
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
    return error ? error : ResizeWithWidth(source, target, pair, FatWidth::Fat12, CopyDataNtfsToFat);
}
DWORD CopyPairFromNtfsToFat16(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    DWORD error = CheckNtfsSource(pair);
    return error ? error : ResizeWithWidth(source, target, pair, FatWidth::Fat16, CopyDataNtfsToFat);
}
DWORD CopyPairFromNtfsToFat32(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    DWORD error = CheckNtfsSource(pair);
    return error ? error : ResizeWithWidth(source, target, pair, FatWidth::Fat32, CopyDataNtfsToFat);
}

DWORD UpdateFatFolder(VolumeContext *volume, FileNode *folder)
{
    FatVolumeData *v = GetFatVolumeData(volume);
    if (!v || !folder)
        return kBadParameter;
    FatDirData *d = DirDataOf(folder);
    if (!d || !d->dirty)
        return 0;
    if (v->failedUpdate)
        return v->failedUpdate;
    if (d->runs)
        for (uint32_t i = 0; i < d->runs->runCount; ++i)
            if (d->runs->runs()[i].fileEnd > d->bufferSize)
                return kBroken;
    // When this call writes FAT sectors, they and the directory are put back if the
    // directory cannot follow them (its old bytes read first, laid out as d->bytes).
    const bool fatHere = v->fatDirty && v->fatUnwritten;
    FatUndo undo;
    uint8_t *oldDir = nullptr;
    if (fatHere) {
        oldDir = static_cast<uint8_t *>(malloc(d->bufferSize ? d->bufferSize : 1));
        if (!oldDir) {
            v->failedUpdate = kNoMemory;
            return kNoMemory;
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
        return kBroken;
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

void FreeFatVolume(VolumeContext *volume, FileNode *root)
{
    // Depth first over the tree below root, without recursion.
    for (FileNode *node = root; node;) {
        FreeNodeData(node);
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        while (node != root && !node->next)
            node = node->parent;
        node = node == root ? nullptr : node->next;
    }
    FatVolumeData *v = GetFatVolumeData(volume);
    if (!v)
        return;
    free(v->bootSector);
    free(v->fat);
    free(v->dirtySectors);
    free(v->predecessors);
    delete v->freeIndex;
    free(v);
    volume->volumeData = nullptr;
}
