// FAT volume writer: the volume's geometry and FAT loaded, folders and files searched, and
// the volume data freed.
#include "app/engine/fat/fatvolume.h"

#include "app/engine/fat/fatvolumeinternal.h"
#include "disk/fs/bootsector.h"
#include "disk/fs/clusterruns.h"
#include "disk/fs/fatdirentry.h"
#include "disk/fs/fattime.h"
#include "foundation/textutil.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

using namespace fatvolume;

namespace fatvolume {

// Folder and file data both hang on the untyped fsData, and the kind field tells them apart. It is
// read before the type is known, so kind must lie at the same offset in both structs.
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

// The chain from first as byte runs with the given data size. *clusters gets its length.
// 0, 1 for a broken chain or a length above limit clusters, 1450.
DWORD ChainToByteRuns(const FatVolumeData &v, uint32_t first, uint64_t dataSize, ByteRunList **out,
                      uint32_t *clusters)
{
    *out = nullptr;
    *clusters = 0;
    // Without a list this call only counts the runs, which gives the size of both lists; a second
    // call then fills the cluster list.
    const uint32_t count = FatChainToRuns(Width(v), v.table, first);
    if (count == 0)
        return kErrorInconsistent;
    ClusterRunList *list = NewClusterRunList(count);
    if (!list)
        return kErrorNoMemory;
    // The second pass must find the same number of runs, or the list would be partly unfilled or
    // cut short.
    if (FatChainToRuns(Width(v), v.table, first, list, count) != count) {
        FreeClusterRunList(list);
        return kErrorInconsistent;
    }
    ByteRunList *runs = NewByteRunList(count);
    if (!runs) {
        FreeClusterRunList(list);
        return kErrorNoMemory;
    }
    // Cluster numbers start at 2, hence the subtraction. With 4096-byte clusters and
    // cluster2Offset 0x100000, the chain 5, 6, 9 becomes two runs: 8192 bytes at 0x103000 for file
    // bytes 0 up to 8192, and 4096 bytes at 0x107000 for file bytes 8192 up to 12288.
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
    // totalBytes covers whole clusters, while dataSize is the caller's figure, which for folders
    // is 0.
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
    // One range test covers free entries, the reserved value 1 and marks beyond the last cluster.
    // Returning 0 for them is unambiguous because no data cluster has that number.
    const uint32_t next = FatGetEntry(Width(v), v.table, c);
    return next >= 2 && next < v.entryCount ? next : 0;
}

// Counts a matched directory entry (or the FAT32 root) whose first cluster is cluster.
void CountEntryReference(FatVolumeData &v, uint64_t cluster)
{
    // The bounds also protect the array, which has entryCount bytes. The count stops at 255, since
    // wrapping to 0 would make a much-referenced cluster look unreferenced.
    if (cluster >= 2 && cluster < v.entryCount && v.predecessors[cluster] < 255)
        ++v.predecessors[cluster];
}

}  // namespace fatvolume

namespace {

constexpr uint8_t kAttrDirectory = 0x10;

// FAT stores its numbers low byte first: the bytes 21 58 read as 0x5821.
uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// The Fat12 returned for an unknown code is only a filler, so callers have to test *known as well.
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
    // Clearing the pointer makes a second free harmless and lets a later search load the node
    // afresh.
    node->fsData = nullptr;
}

// Counts, for every cluster, the entries of the table that point at it.
void CountPredecessors(FatVolumeData &v)
{
    memset(v.predecessors, 0, v.entryCount);
    // Entries 0 and 1 are not clusters. For a chain 5, 6, 9 this gives 6 and 9 a count of 1 and
    // leaves 5 at 0 until the directory entry naming it is matched. A count above 1 means that the
    // cluster is shared.
    for (uint32_t c = 2; c < v.entryCount; ++c) {
        const uint32_t next = NextCluster(v, c);
        if (next && v.predecessors[next] < 255)
            ++v.predecessors[next];
    }
}

// Folding each character makes the name lookup ignore case.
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
    // The map holds the children still to be found. If two children's names fold to the same key,
    // emplace keeps the first and the other stays unmatched.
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
        // A first byte of 0 marks the end of the directory; no used entry follows it.
        if (entry[0] == 0x00)
            break;
        // Long-name slots stand before the short entry they belong to. They are skipped here and
        // their text is collected once the loop reaches that short entry.
        if (IsFreeDirEntry(entry) || GetLongNameOrder(entry) != 0 || entry[11] == kFatAttrLongName)
            continue;
        if ((entry[11] & kFatAttrVolumeLabel) != 0)
            continue;
        if (memcmp(entry, ".       ", 8) == 0 || memcmp(entry, "..      ", 8) == 0)
            continue;
        // The long name is tried first, and the short name serves only when there is none.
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
        // Removing the match keeps a later entry of the same name from overwriting it and lets the
        // scan end once all children are found. An entry of the wrong kind was passed over without
        // removal, so a fitting one further on can still match.
        children.erase(found);
        // This is the byte offset of the short entry within the directory: slot 3 gives 96.
        child->entryOffset = int32_t(i * kFatDirEntryBytes);
        child->fileRef = GetEntryFirstCluster(entry, Width(v));
        // An empty file has first cluster 0, which the range test in CountEntryReference ignores.
        CountEntryReference(v, child->fileRef);
        FatEntryToFileInfo(entry, &child->info);
        if (children.empty())
            return;
    }
}

DWORD LoadWithWidth(VolumeContext *volume, FatWidth width)
{
    bool known = false;
    // The conditions run from left to right, so WidthOfCode has set known before it is tested.
    // Without that last test an unknown code, returned as Fat12, would pass for the 12-bit loader.
    if (!volume || WidthOfCode(volume->fsCode, &known) != width || !known)
        return kErrorInconsistent;
    return LoadFatVolume(volume);
}

}  // namespace

FatVolumeData *GetFatVolumeData(const VolumeContext *volume)
{
    return volume ? static_cast<FatVolumeData *>(volume->volumeData) : nullptr;
}

// Null is also the result for loaded nodes that own no clusters: an empty file and the fixed root
// of FAT12 and FAT16.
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
        return kErrorBadParameter;
    // A loaded volume is left alone, so a repeated call does not replace the FAT held in memory.
    if (volume->volumeData)
        return 0;
    const BayDisk *bay = RunBayDisk(volume->bayIndex);
    DWORD error = 0;
    // The boot sector buffer belongs to this function until v takes it over; each early return
    // before that has to free it.
    uint8_t *boot = ReadVolumeBootSector(volume, &error);
    if (!boot)
        return error;
    FatGeometry g{};
    bool known = false;
    const FatWidth width = WidthOfCode(volume->fsCode, &known);
    if (!known || !bay || !ReadFatGeometry(boot, g) || g.width != width ||
        g.bytesPerSector != bay->sectorSize) {
        free(boot);
        return kErrorInconsistent;
    }
    const uint64_t clusterSize = uint64_t(g.sectorsPerCluster) * g.bytesPerSector;
    const uint64_t fatSize = uint64_t(g.fatSectors) * g.bytesPerSector;
    // Clusters may be at most 64 KB: 128 sectors of 512 bytes just pass, 128 sectors of 4096 bytes
    // do not. A context cluster size of 0 means not yet known and is filled in at the end.
    if (clusterSize > 0x10000 || (volume->clusterSize != 0 && volume->clusterSize != clusterSize) ||
        fatSize > 0x7FFFFFFF) {
        free(boot);
        return kErrorInconsistent;
    }
    // Extended flags bit 7: only the active FAT is in use; the copies are not kept equal.
    if (g.width == FatWidth::Fat32 && (boot[40] & 0x80) != 0) {
        free(boot);
        return kErrorNotSupported;
    }
    // Zeroed memory leaves all pointers null, so FreeFatVolume can also release a half-built
    // structure.
    auto *v = static_cast<FatVolumeData *>(calloc(1, sizeof(FatVolumeData)));
    if (!v) {
        free(boot);
        return kErrorNoMemory;
    }
    v->bootSector = boot;
    v->bootSectorSize = bay->sectorSize;
    v->geometry = g;
    v->clusterSize = uint32_t(clusterSize);
    v->fatSize = uint32_t(fatSize);
    v->fat1Offset = uint64_t(g.reservedSectors) * g.bytesPerSector;
    v->fatCount = g.fatCount;
    v->rootOffset = g.firstRootDirSector * g.bytesPerSector;
    // rootBytes counts the entries alone, while rootRegionBytes is the whole-sector size that is
    // read from the disk.
    v->rootBytes = g.rootEntries * 32;
    v->rootRegionBytes = g.rootDirSectors * g.bytesPerSector;
    v->cluster2Offset = g.firstDataSector * g.bytesPerSector;
    v->entryCount = g.entryCount;
    v->fat = static_cast<uint8_t *>(malloc(v->fatSize));
    // One bit per FAT sector, rounded up to bytes and initially clear: 250 sectors need 32 bytes.
    v->dirtySectors = static_cast<uint8_t *>(calloc(1, (v->fatSize / g.bytesPerSector + 7) / 8));
    v->predecessors = static_cast<uint8_t *>(malloc(v->entryCount));
    // The structure is attached before the allocations are tested because FreeFatVolume reaches it
    // through the context.
    volume->volumeData = v;
    if (!v->fat || !v->dirtySectors || !v->predecessors) {
        FreeFatVolume(volume, nullptr);
        return kErrorNoMemory;
    }
    error = VolumeRead(volume, v->fat1Offset, v->fat, v->fatSize);
    if (error) {
        FreeFatVolume(volume, nullptr);
        return error;
    }
    // The table refers to v->fat without owning it and needs the FAT already read. The free index
    // and the predecessor counts are both built from this table, so they come after it.
    v->table = FatTable{v->fat, v->fatSize, v->entryCount};
    v->freeIndex = new (std::nothrow) FreeExtentIndex(FatBuildFreeIndex(width, v->table));
    if (!v->freeIndex) {
        FreeFatVolume(volume, nullptr);
        return kErrorNoMemory;
    }
    // An index that is not usable is still kept in v, to be freed with it, but the table is not
    // given it.
    if (v->freeIndex->usable())
        v->table.freeIndex = v->freeIndex;
    CountPredecessors(*v);
    if (volume->clusterSize == 0)
        volume->clusterSize = v->clusterSize;
    return 0;
}

DWORD LoadFatVolume12(VolumeContext *volume) { return LoadWithWidth(volume, FatWidth::Fat12); }
DWORD LoadFatVolume16(VolumeContext *volume) { return LoadWithWidth(volume, FatWidth::Fat16); }
DWORD LoadFatVolume32(VolumeContext *volume) { return LoadWithWidth(volume, FatWidth::Fat32); }

DWORD SearchFatFolder(VolumeContext *volume, FileNode *folder)
{
    FatVolumeData *v = GetFatVolumeData(volume);
    if (!v || !folder)
        return kErrorBadParameter;
    if (folder->fsData)
        return 0;
    auto *d = static_cast<FatDirData *>(calloc(1, sizeof(FatDirData)));
    if (!d)
        return kErrorNoMemory;
    d->kind = FatNodeKind::Folder;
    // On FAT12 and FAT16 the root lies in a fixed region outside the clusters, so it has no chain
    // and its runs stay null. The FAT32 root is a cluster chain like any other folder.
    const bool fixedRoot = folder->isRoot && Width(*v) != FatWidth::Fat32;
    if (fixedRoot) {
        folder->fileRef = 0;
        folder->entryOffset = 0;
        d->length = v->rootBytes;
        d->bufferSize = v->rootRegionBytes;
        d->bytes = static_cast<uint8_t *>(malloc(d->bufferSize));
        if (!d->bytes) {
            free(d);
            return kErrorNoMemory;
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
            // No directory entry names the root, so its first cluster is counted here.
            CountEntryReference(*v, folder->fileRef);
        }
        // Apart from the root, a folder gets its fileRef when its parent is searched, so parents
        // have to be searched before their children.
        if (folder->fileRef == kFatUnsetRef || folder->fileRef == 0) {
            free(d);
            return kErrorNotFound;
        }
        if (folder->fileRef >= v->entryCount) {
            free(d);
            return kErrorInconsistent;
        }
        uint32_t clusters = 0;
        // The data size is passed as 0 because a folder's length is taken from its chain, not from
        // a directory entry.
        DWORD error = ChainToByteRuns(*v, uint32_t(folder->fileRef), 0, &d->runs, &clusters);
        if (error) {
            free(d);
            return error;
        }
        const uint64_t total = d->runs->totalBytes;
        // The limit keeps every entry offset within the signed 32-bit entryOffset.
        if (total > 0x7FFFFFFF) {
            FreeByteRunList(d->runs);
            free(d);
            return kErrorInconsistent;
        }
        d->length = d->bufferSize = uint32_t(total);
        d->bytes = static_cast<uint8_t *>(malloc(d->bufferSize));
        if (!d->bytes) {
            FreeByteRunList(d->runs);
            free(d);
            return kErrorNoMemory;
        }
        // Each run is read to its place in the file order, so scattered clusters form one
        // continuous directory and a long name may cross a cluster boundary. The loop ends at the
        // first read error.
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
    // The data is attached only once it is complete; after a failure above, fsData is still null
    // and the search can be repeated.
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
        return kErrorBadParameter;
    if (file->fsData)
        return 0;
    if (file->fileRef == kFatUnsetRef)
        return kErrorNotFound;
    ByteRunList *runs = nullptr;
    uint32_t clusters = 0;
    // First cluster 0 means no data. That is accepted for a size of 0 or for a file not yet on the
    // disk, and the node then gets file data with null runs.
    if (file->fileRef == 0) {
        if (file->existsOnDisk && file->info.size != 0)
            return kErrorNotFound;
    } else {
        if (file->fileRef >= v->entryCount)
            return kErrorInconsistent;
        DWORD error = ChainToByteRuns(*v, uint32_t(file->fileRef), file->info.size, &runs, &clusters);
        if (error)
            return error;
        // The chain must be exactly as long as the size requires: 10000 bytes in 4096-byte
        // clusters need 3, so chains of 2 or 4 are refused.
        if (clusters != ClustersFor(file->info.size, v->clusterSize)) {
            FreeByteRunList(runs);
            return kErrorInconsistent;
        }
    }
    auto *f = static_cast<FatFileData *>(calloc(1, sizeof(FatFileData)));
    if (!f) {
        FreeByteRunList(runs);
        return kErrorNoMemory;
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

// The size in the entry is not copied, so info.size keeps the tree's value, which SearchFatFile
// checks against the chain.
void FatEntryToFileInfo(const uint8_t *entry, FileInfo *info)
{
    if (!entry || !info)
        return;
    info->attributes = entry[11];
    FatDateTimeToFileTime(U16(entry + 16), U16(entry + 14), entry[13], info->creationTime);
    // The entry holds only a date for the last access, so fixed values stand in for the time and
    // the hundredths.
    FatDateTimeToFileTime(U16(entry + 18), 0xFFFF, 0xFF, info->lastAccessTime);
    uint64_t written = 0;
    // FAT has a single write stamp, which fills both fields. If it cannot be converted, they keep
    // their earlier values.
    if (FatDateTimeToFileTime(U16(entry + 24), U16(entry + 22), 0xFF, written)) {
        info->secondTime = written;
        info->thirdTime = written;
    }
}

void FreeFatVolume(VolumeContext *volume, FileNode *root)
{
    // Depth first over the tree below root, without recursion.
    for (FileNode *node = root; node;) {
        // Only the data hanging on the nodes is freed; the nodes themselves stay, and the walk
        // still needs their links.
        FreeNodeData(node);
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        // At a leaf the walk climbs to the nearest node with a next sibling. Reaching root ends
        // it, so root's own siblings are not touched. A null root skips the walk, as the failure
        // paths of LoadFatVolume use it.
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
    // The index was made with new and the rest with malloc or calloc, so each is released by its
    // own counterpart.
    delete v->freeIndex;
    free(v);
    // The null pointer lets LoadFatVolume load this context again.
    volume->volumeData = nullptr;
}
