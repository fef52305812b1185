// NTFS volume writer: cluster allocation in the volume bitmap, the rebuilt DATA attribute,
// metadata of targets and their index entries, and the writes of records, index blocks and
// bitmap ranges.
#include "app/engine/datapath/datapath.h"
#include "app/engine/ntfs/ntfsvolume.h"
#include "disk/fs/ntfsattribute.h"
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsindex.h"
#include "disk/fs/ntfsmappingpairs.h"
#include "disk/fs/ntfsrecord.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint16_t kDataCompressed = 0x0001;
constexpr uint16_t kDataEncrypted = 0x4000;
constexpr uint16_t kDataSparse = 0x8000;
constexpr uint32_t kFileAttrSparse = 0x200;
constexpr uint32_t kFileAttrReparse = 0x400;
constexpr uint32_t kFileAttrCompressed = 0x800;
constexpr uint32_t kFileAttrEncrypted = 0x4000;
constexpr uint32_t kFatAttributeMask = 0x27;
constexpr uint32_t kSparseDataHeader = 72;
constexpr uint32_t kAttrEfs = 0x100;
constexpr uint32_t kStandardInfoMin = 48;

NtfsVolumeData *VolumeOf(const VolumeContext *context)
{
    return context ? static_cast<NtfsVolumeData *>(context->volumeData) : nullptr;
}

NtfsRecordSet *SetOf(const FileNode *node)
{
    return node ? static_cast<NtfsRecordSet *>(node->fsData) : nullptr;
}

uint64_t RoundUpDiv(uint64_t v, uint64_t unit) { return v / unit + (v % unit ? 1 : 0); }

bool HasSparseRun(const ClusterRunList *list)
{
    for (uint32_t i = 0; list && i < list->runCount; ++i)
        if (list->runs()[i].firstCluster == kSparseCluster)
            return true;
    return false;
}

// Marks the bitmap bytes of clusters [start, start + count) to be written, with the kind
// of change (kNtfsChunkClaimed or kNtfsChunkReleased).
void MarkBitmapDirty(NtfsVolumeData *v, uint64_t start, uint64_t count, uint8_t kind)
{
    if (!count || !v->bitmapChunkDirty)
        return;
    v->bitmapDirty = 1;
    const uint64_t bitsPerChunk = uint64_t(kNtfsBitmapChunk) * 8;
    std::vector<uint8_t> &dirty = *v->bitmapChunkDirty;
    for (uint64_t c = start / bitsPerChunk; c <= (start + count - 1) / bitsPerChunk; ++c)
        if (c < dirty.size())
            dirty[size_t(c)] |= kind;
}

void MarkRunsDirty(NtfsVolumeData *v, const ClusterRunList *list, uint8_t kind)
{
    for (uint32_t i = 0; list && i < list->runCount; ++i) {
        const ClusterRun &r = list->runs()[i];
        if (r.firstCluster != kSparseCluster)
            MarkBitmapDirty(v, r.firstCluster, r.length, kind);
    }
}

// Clears the bits of every real run of list (bits this attempt set).
void ClearRunBits(NtfsVolumeData *v, const ClusterRunList *list)
{
    for (uint32_t i = 0; list && i < list->runCount; ++i) {
        const ClusterRun &r = list->runs()[i];
        if (r.firstCluster == kSparseCluster)
            continue;
        BitmapClearRange(v->bitmap, v->totalClusters, r.firstCluster, r.length, v->freeIndex);
        MarkBitmapDirty(v, r.firstCluster, r.length, kNtfsChunkReleased);
    }
}

// Sets the bits of every real run of list again: old clusters that an allocation borrowed,
// or clusters that a replacement shares with the file it replaces.
void SetRunBits(NtfsVolumeData *v, const ClusterRunList *list)
{
    for (uint32_t i = 0; list && i < list->runCount; ++i) {
        const ClusterRun &r = list->runs()[i];
        if (r.firstCluster != kSparseCluster)
            BitmapSetRange(v->bitmap, v->totalClusters, r.firstCluster, r.length, v->freeIndex);
    }
}

ClusterRunList *CopyRunList(const ClusterRunList *list, uint32_t *capacity)
{
    const uint32_t n = list ? list->runCount : 0;
    ClusterRunList *copy = NewClusterRunList(n ? n : 1);
    if (!copy)
        return nullptr;
    if (n)
        memcpy(copy->runs(), list->runs(), n * sizeof(ClusterRun));
    copy->runCount = n;
    copy->totalClusters = list ? list->totalClusters : 0;
    copy->dataSize = list ? list->dataSize : 0;
    *capacity = n ? n : 1;
    return copy;
}

// Writes one MFT record from a protected scratch copy to the MFT and, below the mirror's
// count, to $MFTMirr; the new update sequence number is kept in memory.
DWORD WriteMftRecord(const VolumeContext *context, NtfsVolumeData *v, NtfsRecordHolder *h)
{
    const uint32_t size = v->mftRecordSize;
    if (!h->record)
        return kErrorInconsistent;
    uint8_t *scratch = static_cast<uint8_t *>(malloc(size));
    if (!scratch)
        return kErrorNoMemory;
    memcpy(scratch, h->record, size);
    DWORD e = RevertFileRecordFixups(scratch, size) ? 0 : kErrorInconsistent;
    if (!e)
        e = WriteByteRunsData(context, v->mftByteRuns, h->number * size, scratch, size);
    if (!e && h->number < v->mirrorRecordCount)
        e = WriteByteRunsData(context, v->mirrorByteRuns, h->number * size, scratch, size);
    if (!e) {
        const uint16_t usa = NtfsGet16(scratch + 4);
        memcpy(h->record + usa, scratch + usa, 2);
    }
    free(scratch);
    return e;
}

DWORD WriteIndexBlock(const VolumeContext *context, NtfsVolumeData *v, NtfsRecordSet *set, uint32_t i)
{
    NtfsIndexBlockHolder &b = set->indexBlocks[i];
    const uint32_t size = v->indexBlockSize;
    uint8_t *scratch = static_cast<uint8_t *>(malloc(size));
    if (!scratch)
        return kErrorNoMemory;
    memcpy(scratch, b.block, size);
    DWORD e = RevertIndexBlockFixups(scratch, size) ? 0 : kErrorInconsistent;
    if (!e)
        e = WriteByteRunsData(context, set->indexByteRuns, uint64_t(i) * size, scratch, size);
    if (!e) {
        const uint16_t usa = NtfsGet16(scratch + 4);
        memcpy(b.block + usa, scratch + usa, 2);
        b.dirty = 0;
    }
    free(scratch);
    return e;
}

// The $FILE_NAME key of the entry at entry (checked against its area of available bytes)
// gets info; true when it changed.
bool UpdateEntry(uint8_t *entry, uint32_t available, const FileInfo *info)
{
    if (available < kNtfsIndexEntryHeader || !CheckIndexEntry(entry, available) || IsLastIndexEntry(entry))
        return false;
    uint8_t *key = IndexEntryFileName(entry);
    return key && FileInfoToFileName(info, key, NtfsGet16(entry + 10));
}

// The target's entries in its parent's index (found through the parent's entry index) get
// the target's info; the root's change flags the parent's records, a block's the block.
DWORD UpdateParentEntries(NtfsVolumeData *v, FileNode *target)
{
    NtfsRecordSet *parent = SetOf(target->parent);
    if (!parent || !parent->indexRoot || !parent->entryIndex)
        return kErrorInconsistent;
    auto range = parent->entryIndex->equal_range(target->fileRef);
    for (auto it = range.first; it != range.second; ++it) {
        const uint64_t block = it->second >> 32;
        const uint32_t at = uint32_t(it->second);
        uint32_t offset, length;
        if (block == 0) {
            if (GetIndexRootEntries(parent->indexRoot, &offset, &length) && at >= offset &&
                at < offset + length &&
                UpdateEntry(parent->indexRoot + at, offset + length - at, &target->info))
                parent->dirty = 1;
            continue;
        }
        if (block > parent->indexBlockCount)
            return kErrorInconsistent;
        NtfsIndexBlockHolder &b = parent->indexBlocks[block - 1];
        if (b.block && GetIndexBlockEntries(b.block, v->indexBlockSize, &offset, &length) && at >= offset &&
            at < offset + length && UpdateEntry(b.block + at, offset + length - at, &target->info))
            b.dirty = 1;
    }
    return 0;
}

// The resident $STANDARD_INFORMATION and $FILE_NAME values of the set's records get the
// target's info; every value is checked before any is written.
DWORD UpdateTargetRecords(NtfsVolumeData *v, NtfsRecordSet *set, const FileInfo *info)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i <= set->extensionCount; ++i) {
            uint8_t *r = i == 0 ? set->base.record : set->extensions[i - 1].record;
            uint32_t offset = 0;
            bool changed = false;
            for (;;) {
                if (!NextAttribute(r, v->mftRecordSize, &offset))
                    return kErrorInconsistent;
                if (!offset)
                    break;
                uint8_t *a = r + offset;
                const uint32_t type = AttributeType(a);
                if ((type != kNtfsAttrFileName && type != kNtfsAttrStandardInformation) ||
                    AttributeIsNonResident(a))
                    continue;
                uint32_t length;
                uint8_t *value = GetResidentValue(a, &length);
                if (!value)
                    return kErrorInconsistent;
                if (type == kNtfsAttrStandardInformation) {
                    if (length < kStandardInfoMin)
                        return kErrorInconsistent;
                    if (pass == 1 && FileInfoToStandardInfo(info, value, length))
                        changed = true;
                } else {
                    if (length < kNtfsFileNameHeader || length < kNtfsFileNameHeader + 2u * value[64])
                        return kErrorInconsistent;
                    if (pass == 1 && FileInfoToFileName(info, value, length))
                        changed = true;
                }
            }
            if (changed)
                set->dirty = 1;
        }
    }
    return 0;
}

// Checks a target's record set: no attribute list (50), not compressed or encrypted (50).
DWORD CheckTarget(const NtfsRecordSet *set)
{
    if (set->hasAttributeList)
        return kErrorNotSupported;
    if ((set->dataFlags & (kDataCompressed | kDataEncrypted)) || (set->siFlags & kFileAttrEncrypted) ||
        set->hasEfs)
        return kErrorNotSupported;
    return 0;
}

// Writes zeros over the target's data from file offset `from` to the end of its runs; the
// partial cluster at `from` keeps its bytes before it. Sparse runs are left alone.
DWORD ZeroTargetFrom(const VolumeContext *context, NtfsVolumeData *v, const ByteRunList *runs, uint64_t from)
{
    if (!runs || from >= runs->totalBytes)
        return 0;
    const uint32_t cs = v->clusterSize;
    const uint32_t piece = cs > kVolumeIoPiece ? cs : kVolumeIoPiece;
    uint8_t *buffer = static_cast<uint8_t *>(calloc(1, piece));
    if (!buffer)
        return kErrorNoMemory;
    DWORD e = 0;
    uint64_t at = from - from % cs;
    uint64_t volumeOffset;
    if (from % cs && MapFileOffset(runs, at, &volumeOffset) && volumeOffset != kSparseByteOffset) {
        e = ReadByteRunsData(context, runs, at, buffer, cs, false);
        if (!e) {
            memset(buffer + from % cs, 0, cs - from % cs);
            e = WriteByteRunsData(context, runs, at, buffer, cs);
        }
        memset(buffer, 0, cs);
        at += cs;
    } else if (from % cs) {
        at += cs;
    }
    while (!e && at < runs->totalBytes) {
        uint64_t runEnd;
        if (!MapFileOffset(runs, at, &volumeOffset, &runEnd)) {
            e = kErrorInconsistent;
            break;
        }
        uint64_t n = runEnd - at;
        if (n > piece)
            n = piece;
        if (volumeOffset != kSparseByteOffset)
            e = WriteByteRunsData(context, runs, at, buffer, n);
        at += n;
    }
    free(buffer);
    return e;
}

// Writes a resident source value to the target's clusters, each run written whole (the
// bytes after the value as zeros).
DWORD WriteResidentValue(const VolumeContext *context, const ByteRunList *runs, const uint8_t *value,
                         uint32_t length, CopyPair *pair)
{
    if (!runs || runs->totalBytes == 0)
        return 0;
    if (runs->totalBytes > 0x1000000)
        return kErrorInconsistent;
    uint8_t *buffer = static_cast<uint8_t *>(calloc(1, size_t(runs->totalBytes)));
    if (!buffer)
        return kErrorNoMemory;
    if (length)
        memcpy(buffer, value, length < runs->totalBytes ? length : size_t(runs->totalBytes));
    DWORD e = 0;
    for (uint32_t i = 0; !e && i < runs->runCount; ++i) {
        const ByteRun &r = runs->runs()[i];
        if (r.volumeOffset != kSparseByteOffset)
            e = WriteByteRunsData(context, runs, r.fileStart, buffer + r.fileStart, r.length);
        if (!e)
            pair->bytesDone += r.length;
    }
    free(buffer);
    return e;
}

struct TargetBackup {
    uint8_t *record = nullptr;
    ClusterRunList *runs = nullptr;
    uint32_t capacity = 0;
    ByteRunList *byteRuns = nullptr;
    uint64_t runsDataSize = 0;
    uint8_t dirty = 0;
};

enum class SourceKind { Fat, Ntfs };

DWORD CopyPairToNtfs(VolumeContext *sourceContext, VolumeContext *targetContext, CopyPair *pair,
                     SourceKind kind)
{
    NtfsVolumeData *v = VolumeOf(targetContext);
    if (!v || !pair || !pair->sourceNode || !pair->targetNode)
        return kErrorBadParameter;
    FileNode *target = pair->targetNode;
    FileNode *source = pair->sourceNode;
    NtfsRecordSet *set = SetOf(target);
    if (!set)
        return kErrorNotFound;
    const uint64_t number = FileRefRecordNumber(target->fileRef);
    if (number < kNtfsFirstUserRecord || set->isDirectory)
        return kErrorInconsistent;
    // The parent's entries are updated after the records are written: without its index
    // the records would disagree with the entries.
    const NtfsRecordSet *parentSet = SetOf(target->parent);
    if (!parentSet || !parentSet->indexRoot || !parentSet->entryIndex)
        return kErrorInconsistent;
    NtfsRecordSet *sourceSet = nullptr;
    if (kind == SourceKind::Ntfs) {
        sourceSet = SetOf(source);
        if (!sourceSet)
            return kErrorNotFound;
        if ((source->info.attributes & (kFileAttrCompressed | kFileAttrEncrypted)) ||
            (sourceSet->dataFlags & (kDataCompressed | kDataEncrypted)) || sourceSet->hasEfs)
            return kErrorNotSupported;
    }
    if (DWORD e = CheckTarget(set))
        return e;
    try {
        if (!v->targetRecords->insert(number).second)
            return kErrorInconsistent;  // the same record twice in one run (hard links)
    } catch (const std::bad_alloc &) {
        return kErrorNoMemory;
    }

    // What the rollback restores.
    TargetBackup backup;
    backup.record = static_cast<uint8_t *>(malloc(v->mftRecordSize));
    if (!backup.record)
        return kErrorNoMemory;
    memcpy(backup.record, set->base.record, v->mftRecordSize);
    backup.runs = set->dataRuns;
    backup.capacity = set->dataRunsCapacity;
    backup.byteRuns = set->dataByteRuns;
    backup.dirty = set->dirty;
    backup.runsDataSize = set->dataRuns ? set->dataRuns->dataSize : 0;
    const FileInfo oldInfo = target->info;

    ClusterRunList *oldRuns = nullptr;
    DWORD e;
    const ByteRunList *sourceRuns = sourceSet ? sourceSet->dataByteRuns : nullptr;
    if (sourceSet && sourceRuns && !sourceSet->dataResident)
        e = AllocateNtfsTargetLikeSource(v, target, sourceRuns, &oldRuns);
    else
        e = AllocateNtfsTarget(v, target, source->info.size, &oldRuns);
    const bool newRuns = set->dataRuns != backup.runs;
    if (!e) {
        target->info.allocatedSize = RoundUpDiv(source->info.size, v->clusterSize) * v->clusterSize;
        CopyFileInfo(&target->info, &source->info);
        uint64_t attrs = target->info.attributes & 0xFFFFFFFFull;
        if (kind == SourceKind::Fat)
            attrs &= kFatAttributeMask;
        attrs &= ~uint64_t(kFileAttrSparse | kFileAttrReparse | kFileAttrCompressed | kFileAttrEncrypted |
                           0x10000000u);
        if (HasSparseRun(set->dataRuns))
            attrs |= kFileAttrSparse;
        target->info.attributes = attrs;
        e = UpdateTargetRecords(v, set, &target->info);
    }
    // New bits reach the disk before the records that use them.
    if (!e)
        e = WriteDirtyBitmapRanges(targetContext, v, true);
    bool recordsTouched = false;
    if (!e) {
        recordsTouched = true;
        e = WriteRecordSet(targetContext, v, set);
    }
    if (e) {
        // A record write that failed may have left part of the new records on the disk: the
        // old ones are written back. Only when that succeeds are the new bits released;
        // otherwise they stay set, so no record on the disk points at free clusters.
        bool restored = true;
        if (recordsTouched) {
            memcpy(set->base.record, backup.record, v->mftRecordSize);
            set->dirty = 1;
            restored = WriteRecordSet(targetContext, v, set) == 0;
        }
        if (newRuns) {
            if (restored) {
                ClearRunBits(v, set->dataRuns);
                SetRunBits(v, backup.runs);  // the old clusters the new runs shared
            }
            FreeClusterRunList(set->dataRuns);
            FreeByteRunList(set->dataByteRuns);
        } else if (set->dataByteRuns != backup.byteRuns) {
            FreeByteRunList(set->dataByteRuns);
        }
        if (!recordsTouched)
            memcpy(set->base.record, backup.record, v->mftRecordSize);
        set->dataRuns = backup.runs;
        if (set->dataRuns)
            set->dataRuns->dataSize = backup.runsDataSize;
        set->dataRunsCapacity = backup.capacity;
        set->dataByteRuns = backup.byteRuns;
        set->dirty = backup.dirty;
        target->info = oldInfo;
        free(backup.record);
        return e;
    }
    free(backup.record);
    if (newRuns) {
        FreeByteRunList(backup.byteRuns);
        if (oldRuns) {
            ReleaseRunsInBitmap(oldRuns, v->bitmap, v->totalClusters, v->freeIndex);
            MarkRunsDirty(v, oldRuns, kNtfsChunkReleased);
            SetRunBits(v, set->dataRuns);  // the old clusters the new runs took over
        }
    } else if (backup.byteRuns != set->dataByteRuns) {
        FreeByteRunList(backup.byteRuns);
    }
    FreeClusterRunList(oldRuns);
    e = UpdateParentEntries(v, target);

    if (!e) {
        if (kind == SourceKind::Fat) {
            e = CopyDataFatToNtfs(sourceContext, targetContext, pair);
        } else if (sourceSet->dataResident) {
            e = WriteResidentValue(targetContext, set->dataByteRuns, sourceSet->residentValue,
                                   sourceSet->residentLength, pair);
        } else {
            e = CopyDataNtfsToNtfs(sourceContext, targetContext, pair);
            if (!e && sourceSet->initializedSize < source->info.size)
                e = ZeroTargetFrom(targetContext, v, set->dataByteRuns, sourceSet->initializedSize);
        }
    }
    if (!e)
        target->existsOnDisk = 1;
    return e;
}

}  // namespace

// --- Allocation ---

DWORD AllocateClusters(uint8_t *bitmap, uint64_t bitCount, FreeExtentIndex *index, uint64_t clusters,
                       ClusterRunList *&list, uint32_t &capacity)
{
    while (clusters) {
        const uint32_t wanted = clusters > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(clusters);
        ClusterRun run;
        if (!AllocateBitmapRun(bitmap, bitCount, run, wanted, index))
            return kErrorDiskFull;
        if (!AppendRuns(list, capacity, &run, 1)) {
            BitmapClearRange(bitmap, bitCount, run.firstCluster, run.length, index);
            return kErrorNoMemory;
        }
        clusters -= run.length;
    }
    return 0;
}

DWORD AllocateClustersLikeSource(uint8_t *bitmap, uint64_t bitCount, FreeExtentIndex *index,
                                 const ByteRunList *sourceRuns, uint32_t clusterSize, ClusterRunList *&list,
                                 uint32_t &capacity)
{
    const uint64_t needed = RoundUpDiv(sourceRuns->dataSize, clusterSize);
    uint64_t p = 0;
    for (uint32_t i = 0; i < sourceRuns->runCount; ++i) {
        const ByteRun &r = sourceRuns->runs()[i];
        if (r.volumeOffset != kSparseByteOffset)
            continue;
        uint64_t s = RoundUpDiv(r.fileStart, clusterSize);
        if (s > needed)
            s = needed;
        if (s > p) {
            if (DWORD e = AllocateClusters(bitmap, bitCount, index, s - p, list, capacity))
                return e;
            p = s;
        }
        uint64_t end = r.fileEnd / clusterSize;
        if (end > needed)
            end = needed;
        if (end > p) {
            const ClusterRun hole{end - p, kSparseCluster};
            if (!AppendRuns(list, capacity, &hole, 1))
                return kErrorNoMemory;
            p = end;
        }
    }
    if (needed > p)
        return AllocateClusters(bitmap, bitCount, index, needed - p, list, capacity);
    return 0;
}

namespace {

// Claims a target's new clusters with claim(list, capacity), which appends the runs it
// claims: first from the free clusters alone, so that the old file stays whole until the
// new records are written. When they are too few (112) and the target holds clusters of
// its own (old), those are lent to a second attempt, as a replacement that fits only in its
// own place must be written over itself; they are set again after it, so that the bitmap
// keeps both the old and the new clusters until the records are written. On failure the
// list is empty and the bitmap as it was.
template <typename Claim>
DWORD ClaimTargetClusters(NtfsVolumeData *v, const ClusterRunList *old, ClusterRunList *&list,
                          uint32_t &capacity, Claim claim)
{
    DWORD e = claim(list, capacity);
    if (e) {
        ClearRunBits(v, list);
        list->runCount = 0;
    }
    if (e != kErrorDiskFull || !old || !old->runCount)
        return e;
    ClearRunBits(v, old);
    e = claim(list, capacity);
    if (e) {
        ClearRunBits(v, list);
        list->runCount = 0;
    }
    SetRunBits(v, old);
    return e;
}

// Common tail of the two allocations: the rebuild, then the set takes the new runs. On
// failure the bits of the new list are cleared (the old runs' set again) and nothing in the
// set changes.
DWORD FinishAllocation(NtfsVolumeData *v, NtfsRecordSet *set, ClusterRunList *list, uint32_t capacity,
                       uint64_t dataSize, bool fresh, ClusterRunList **oldRuns)
{
    ByteRunList *bytes = ByteRunsFromClusterRuns(list, v->clusterSize);
    DWORD e = bytes ? 0 : kErrorNoMemory;
    if (!e)
        e = RebuildDataAttribute(set, v->clusterSize, v->mftRecordSize, list, dataSize);
    if (e) {
        if (fresh) {
            ClearRunBits(v, list);
            SetRunBits(v, set->dataRuns);
        }
        FreeClusterRunList(list);
        FreeByteRunList(bytes);
        return e;
    }
    if (fresh) {
        MarkRunsDirty(v, list, kNtfsChunkClaimed);
        *oldRuns = set->dataRuns;  // stay set in the bitmap until the records are written
        set->dataRuns = list;
        set->dataRunsCapacity = capacity;
        // The old byte runs are dropped by the caller (they may be restored).
        set->dataByteRuns = bytes;
    } else {
        // The kept runs carry the new size.
        set->dataRuns->dataSize = dataSize;
        FreeClusterRunList(list);
        set->dataByteRuns = bytes;
    }
    set->dirty = 1;
    return 0;
}

}  // namespace

DWORD AllocateNtfsTarget(NtfsVolumeData *v, FileNode *target, uint64_t dataSize, ClusterRunList **oldRuns)
{
    *oldRuns = nullptr;
    NtfsRecordSet *set = SetOf(target);
    if (!v || !set)
        return kErrorNotFound;
    if (!v->bitmap || !v->bitmapByteRuns)
        return kErrorInconsistent;
    const uint64_t n = RoundUpDiv(dataSize, v->clusterSize);
    const ClusterRunList *old = set->dataRuns;
    const bool keep = old && old->runCount && !HasSparseRun(old) &&
                      !(set->dataFlags & (kDataCompressed | kDataEncrypted | kDataSparse)) &&
                      old->totalClusters == n && SumRunLengths(old) == n &&
                      RoundUpDiv(target->info.size, v->clusterSize) == n;
    uint32_t capacity = 8;
    ClusterRunList *list;
    if (keep) {
        list = CopyRunList(old, &capacity);
        if (!list)
            return kErrorNoMemory;
    } else {
        list = NewClusterRunList(capacity);
        if (!list)
            return kErrorNoMemory;
        DWORD e = ClaimTargetClusters(v, old, list, capacity, [&](ClusterRunList *&l, uint32_t &c) {
            return AllocateClusters(v->bitmap, v->totalClusters, v->freeIndex, n, l, c);
        });
        if (e) {
            FreeClusterRunList(list);
            return e;
        }
    }
    list->totalClusters = n;
    list->dataSize = dataSize;
    return FinishAllocation(v, set, list, capacity, dataSize, !keep, oldRuns);
}

DWORD AllocateNtfsTargetLikeSource(NtfsVolumeData *v, FileNode *target, const ByteRunList *sourceRuns,
                                   ClusterRunList **oldRuns)
{
    *oldRuns = nullptr;
    bool sparse = false;
    for (uint32_t i = 0; sourceRuns && i < sourceRuns->runCount; ++i)
        if (sourceRuns->runs()[i].volumeOffset == kSparseByteOffset)
            sparse = true;
    if (!sourceRuns || !sparse)
        return AllocateNtfsTarget(v, target, sourceRuns ? sourceRuns->dataSize : 0, oldRuns);
    NtfsRecordSet *set = SetOf(target);
    if (!v || !set)
        return kErrorNotFound;
    if (!v->bitmap || !v->bitmapByteRuns)
        return kErrorInconsistent;
    uint32_t capacity = 8;
    ClusterRunList *list = NewClusterRunList(capacity);
    if (!list)
        return kErrorNoMemory;
    DWORD e = ClaimTargetClusters(v, set->dataRuns, list, capacity, [&](ClusterRunList *&l, uint32_t &c) {
        return AllocateClustersLikeSource(v->bitmap, v->totalClusters, v->freeIndex, sourceRuns,
                                          v->clusterSize, l, c);
    });
    if (e) {
        FreeClusterRunList(list);
        return e;
    }
    list->totalClusters = RoundUpDiv(sourceRuns->dataSize, v->clusterSize);
    list->dataSize = sourceRuns->dataSize;
    return FinishAllocation(v, set, list, capacity, sourceRuns->dataSize, true, oldRuns);
}

// --- DATA attribute ---

uint32_t BuildDataAttribute(uint8_t *out, uint32_t capacity, const ClusterRunList *list, uint32_t clusterSize,
                            uint64_t dataSize, uint16_t id)
{
    if (!list || capacity < kSparseDataHeader + 8)
        return 0;
    const bool sparse = HasSparseRun(list);
    const uint32_t header = sparse ? kSparseDataHeader : kNtfsNonResidentHeader;
    const uint32_t pairs = EncodeMappingPairs(list, nullptr, 0xFFFFFFFFu);
    if (pairs == 0 || pairs > capacity - header)
        return 0;
    const uint32_t length = (header + pairs + 7) & ~7u;
    if (length > capacity)
        return 0;
    memset(out, 0, length);
    if (EncodeMappingPairs(list, out + header, capacity - header) != pairs)
        return 0;
    uint64_t clusters = 0, real = 0;
    for (uint32_t i = 0; i < list->runCount; ++i) {
        clusters += list->runs()[i].length;
        if (list->runs()[i].firstCluster != kSparseCluster)
            real += list->runs()[i].length;
    }
    NtfsPut32(out, kNtfsAttrData);
    NtfsPut32(out + 4, length);
    out[8] = 1;
    out[9] = 0;
    NtfsPut16(out + 10, uint16_t(header));
    NtfsPut16(out + 12, sparse ? kDataSparse : 0);
    NtfsPut16(out + 14, id);
    NtfsPut64(out + 16, 0);
    NtfsPut64(out + 24, clusters - 1);  // all ones for no clusters
    NtfsPut16(out + 32, uint16_t(header));
    NtfsPut64(out + 40, clusters * clusterSize);
    NtfsPut64(out + 48, dataSize);
    NtfsPut64(out + 56, dataSize);
    if (sparse)
        NtfsPut64(out + 64, real * clusterSize);
    return length;
}

DWORD RebuildDataAttribute(NtfsRecordSet *set, uint32_t clusterSize, uint32_t recordSize,
                           const ClusterRunList *list, uint64_t dataSize)
{
    if (set->hasAttributeList)
        return kErrorNotSupported;
    uint8_t *r = set->base.record;
    const uint32_t firstOffset = NtfsGet16(r + 20);
    const uint32_t allocated = NtfsGet32(r + 28);
    if (allocated != recordSize || firstOffset >= recordSize)
        return kErrorInconsistent;
    uint8_t *scratch = static_cast<uint8_t *>(calloc(1, recordSize));
    uint8_t *attr = static_cast<uint8_t *>(calloc(1, recordSize));
    if (!scratch || !attr) {
        free(scratch);
        free(attr);
        return kErrorNoMemory;
    }
    const uint16_t id = NtfsGet16(r + 40);
    DWORD e = 0;
    const uint32_t attrLength = BuildDataAttribute(attr, recordSize, list, clusterSize, dataSize, id);
    if (attrLength == 0)
        e = kErrorInconsistent;
    memcpy(scratch, r, firstOffset);
    uint32_t out = firstOffset;
    bool placed = false;
    uint32_t offset = 0;
    while (!e) {
        if (!NextAttribute(r, recordSize, &offset)) {
            e = kErrorInconsistent;
            break;
        }
        const uint8_t *a = offset ? r + offset : nullptr;
        if (a && MatchAttribute(a, kNtfsDataKey))
            continue;  // the unnamed DATA is replaced
        if (!placed && (!a || AttributeType(a) >= kNtfsAttrData)) {
            if (out + attrLength + 8 > allocated) {
                e = kErrorInconsistent;
                break;
            }
            memcpy(scratch + out, attr, attrLength);
            out += attrLength;
            placed = true;
        }
        if (!a)
            break;
        const uint32_t length = AttributeLength(a);
        if (out + length + 8 > allocated) {
            e = kErrorInconsistent;
            break;
        }
        memcpy(scratch + out, a, length);
        out += length;
    }
    if (!e) {
        NtfsPut32(scratch + out, kNtfsAttrEnd);
        NtfsPut32(scratch + out + 4, 0);
        NtfsPut32(scratch + 24, out + 8);
        NtfsPut16(scratch + 40, uint16_t(id + 1));
        memcpy(r, scratch, recordSize);
    }
    free(scratch);
    free(attr);
    return e;
}

// --- Metadata ---

bool FileInfoToStandardInfo(const FileInfo *info, uint8_t *si, uint32_t length)
{
    if (!si || length < kStandardInfoMin)
        return false;
    NtfsPut64(si, info->creationTime);
    NtfsPut64(si + 8, info->secondTime);
    NtfsPut64(si + 16, info->thirdTime);
    NtfsPut64(si + 24, info->lastAccessTime);
    NtfsPut32(si + 32, uint32_t(info->attributes));
    return true;
}

bool FileInfoToFileName(const FileInfo *info, uint8_t *fn, uint32_t length)
{
    if (!fn || length < kNtfsFileNameHeader || length < kNtfsFileNameHeader + 2u * fn[64])
        return false;
    bool changed = false;
    auto put64 = [&](uint32_t at, uint64_t value) {
        if (NtfsGet64(fn + at) != value) {
            NtfsPut64(fn + at, value);
            changed = true;
        }
    };
    put64(48, info->size);
    put64(40, info->allocatedSize);
    const uint32_t flags = uint32_t(info->attributes);
    if (NtfsGet32(fn + 56) != flags || (info->attributes >> 32) != 0) {
        NtfsPut32(fn + 56, flags);
        changed = true;
    }
    put64(8, info->creationTime);
    put64(16, info->secondTime);
    put64(24, info->thirdTime);
    put64(32, info->lastAccessTime);
    return changed;
}

DWORD UpdateNtfsTargetMetadata(NtfsVolumeData *v, FileNode *target, const FileNode *source)
{
    NtfsRecordSet *set = SetOf(target);
    if (!v || !set || !source)
        return kErrorNotFound;
    target->info.allocatedSize = RoundUpDiv(source->info.size, v->clusterSize) * v->clusterSize;
    CopyFileInfo(&target->info, &source->info);
    if (DWORD e = UpdateTargetRecords(v, set, &target->info))
        return e;
    return UpdateParentEntries(v, target);
}

// --- Writes ---

DWORD WriteRecordSet(const VolumeContext *context, NtfsVolumeData *v, NtfsRecordSet *set)
{
    if (!v || !set)
        return kErrorBadParameter;
    if (set->dirty) {
        if (DWORD e = WriteMftRecord(context, v, &set->base))
            return e;
        for (uint32_t i = 0; i < set->extensionCount; ++i)
            if (DWORD e = WriteMftRecord(context, v, &set->extensions[i]))
                return e;
        set->dirty = 0;
    }
    for (uint32_t i = 0; i < set->indexBlockCount; ++i)
        if (set->indexBlocks[i].block && set->indexBlocks[i].dirty)
            if (DWORD e = WriteIndexBlock(context, v, set, i))
                return e;
    return 0;
}

DWORD UpdateNtfsFolder(VolumeContext *context, FileNode *folder)
{
    NtfsVolumeData *v = VolumeOf(context);
    NtfsRecordSet *set = SetOf(folder);
    if (!v)
        return kErrorInconsistent;
    if (!set)
        return 0;
    return WriteRecordSet(context, v, set);
}

DWORD WriteDirtyBitmapRanges(const VolumeContext *context, NtfsVolumeData *v, bool claimedOnly)
{
    if (!v->bitmapChunkDirty)
        return 0;
    std::vector<uint8_t> &dirty = *v->bitmapChunkDirty;
    const uint8_t wanted = claimedOnly ? kNtfsChunkClaimed : kNtfsChunkClaimed | kNtfsChunkReleased;
    size_t i = 0;
    while (i < dirty.size()) {
        if (!(dirty[i] & wanted)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < dirty.size() && (dirty[j] & wanted))
            ++j;
        const uint64_t start = uint64_t(i) * kNtfsBitmapChunk;
        uint64_t end = uint64_t(j) * kNtfsBitmapChunk;
        if (end > v->bitmapBufferLength)
            end = v->bitmapBufferLength;
        if (DWORD e = WriteByteRunsData(context, v->bitmapByteRuns, start, v->bitmap + start, end - start))
            return e;
        for (size_t k = i; k < j; ++k)
            dirty[k] = 0;
        i = j;
    }
    return 0;
}

DWORD FlushNtfsVolume(VolumeContext *context)
{
    NtfsVolumeData *v = VolumeOf(context);
    if (!v)
        return kErrorInconsistent;
    if (!v->bitmapDirty)
        return 0;
    return WriteDirtyBitmapRanges(context, v, false);
}

// --- Handlers ---

DWORD CopyPairFromFatToNtfs(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    return CopyPairToNtfs(source, target, pair, SourceKind::Fat);
}

DWORD CopyPairFromNtfsToNtfs(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    return CopyPairToNtfs(source, target, pair, SourceKind::Ntfs);
}
