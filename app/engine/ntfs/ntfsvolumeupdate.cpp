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

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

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

// The unit of bitmap writes: the bay disk's sector.
uint32_t BitmapSectorSize(const NtfsVolumeData *v) { return v->sectorSize >= 512 ? v->sectorSize : 512; }

bool HasSparseRun(const ClusterRunList *list)
{
    for (uint32_t i = 0; list && i < list->runCount; ++i)
        if (list->runs()[i].firstCluster == kSparseCluster)
            return true;
    return false;
}

// Marks the bitmap sectors of clusters [start, start + count) to be written, with the kind
// of change (kNtfsChunkClaimed or kNtfsChunkReleased).
void MarkBitmapDirty(NtfsVolumeData *v, uint64_t start, uint64_t count, uint8_t kind)
{
    if (!count || !v->bitmapDirtySectors)
        return;
    v->bitmapDirty = 1;
    const uint64_t bitsPerSector = uint64_t(BitmapSectorSize(v)) * 8;
    const uint64_t last = (start + count - 1) / bitsPerSector;
    for (uint64_t s = start / bitsPerSector; s <= last; ++s)
        (*v->bitmapDirtySectors)[s] |= kind;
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

// Writes count index blocks from block first (all loaded) in one write, from protected
// scratch copies; their dirty flags are cleared after it.
DWORD WriteIndexBlocks(const VolumeContext *context, NtfsVolumeData *v, NtfsRecordSet *set, uint32_t first,
                       uint32_t count)
{
    const uint32_t size = v->indexBlockSize;
    uint8_t *scratch = static_cast<uint8_t *>(malloc(size_t(size) * count));
    if (!scratch)
        return kErrorNoMemory;
    DWORD e = 0;
    for (uint32_t k = 0; !e && k < count; ++k) {
        memcpy(scratch + size_t(k) * size, set->indexBlocks[first + k].block, size);
        if (!RevertIndexBlockFixups(scratch + size_t(k) * size, size))
            e = kErrorInconsistent;
    }
    if (!e)
        e = WriteByteRunsData(context, set->indexByteRuns, uint64_t(first) * size, scratch,
                              uint64_t(count) * size);
    for (uint32_t k = 0; !e && k < count; ++k) {
        NtfsIndexBlockHolder &b = set->indexBlocks[first + k];
        const uint8_t *out = scratch + size_t(k) * size;
        const uint16_t usa = NtfsGet16(out + 4);
        memcpy(b.block + usa, out + usa, 2);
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

// Writes the records of the holders (sorted by number here) with one write per run of
// consecutive record numbers, from protected scratch copies; records below the mirror's
// count also go to $MFTMirr one by one. The new update sequence numbers are kept in memory.
DWORD WriteMftRecordRuns(const VolumeContext *context, NtfsVolumeData *v,
                         std::vector<NtfsRecordHolder *> &holders)
{
    const uint32_t size = v->mftRecordSize;
    std::sort(holders.begin(), holders.end(),
              [](const NtfsRecordHolder *a, const NtfsRecordHolder *b) { return a->number < b->number; });
    const size_t most = kVolumeIoPiece / size ? kVolumeIoPiece / size : 1;
    std::vector<uint8_t> scratch;
    for (size_t i = 0; i < holders.size();) {
        size_t j = i + 1;
        while (j < holders.size() && j - i < most && holders[j]->number == holders[j - 1]->number + 1)
            ++j;
        try {
            scratch.resize((j - i) * size_t(size));
        } catch (const std::bad_alloc &) {
            return kErrorNoMemory;
        }
        for (size_t k = i; k < j; ++k) {
            uint8_t *out = scratch.data() + (k - i) * size;
            if (!holders[k]->record)
                return kErrorInconsistent;
            memcpy(out, holders[k]->record, size);
            if (!RevertFileRecordFixups(out, size))
                return kErrorInconsistent;
        }
        if (DWORD e = WriteByteRunsData(context, v->mftByteRuns, holders[i]->number * size, scratch.data(),
                                        uint64_t(j - i) * size))
            return e;
        for (size_t k = i; k < j; ++k) {
            const uint8_t *out = scratch.data() + (k - i) * size;
            if (holders[k]->number < v->mirrorRecordCount)
                if (DWORD e =
                        WriteByteRunsData(context, v->mirrorByteRuns, holders[k]->number * size, out, size))
                    return e;
            const uint16_t usa = NtfsGet16(out + 4);
            memcpy(holders[k]->record + usa, out + usa, 2);
        }
        i = j;
    }
    return 0;
}

void AddSetRecords(NtfsRecordSet *set, std::vector<NtfsRecordHolder *> &holders)
{
    holders.push_back(&set->base);
    for (uint32_t i = 0; i < set->extensionCount; ++i)
        holders.push_back(&set->extensions[i]);
}

enum class SourceKind { Fat, Ntfs };

}  // namespace

// One pair of a batch onto an NTFS volume, from its allocation to its data copy.
struct NtfsBatchPair {
    VolumeContext *sourceContext;
    VolumeContext *targetContext;
    CopyPair *pair;
    SourceKind kind;
    NtfsRecordSet *set;
    NtfsRecordSet *sourceSet;
    TargetBackup backup;
    FileInfo oldInfo;
    ClusterRunList *oldRuns;  // the old clusters when new ones were taken
    bool newRuns;
    bool committed;  // records and bitmap written, parent entries updated
};

namespace {

// Puts the set back as the backup holds it (records in memory, runs, sizes, info); the new
// run lists are freed. Clears the new bits and sets the old ones again when releaseNew.
void RestoreFromBackup(NtfsVolumeData *v, NtfsBatchPair *w, bool releaseNew)
{
    NtfsRecordSet *set = w->set;
    if (w->newRuns) {
        if (releaseNew) {
            ClearRunBits(v, set->dataRuns);
            SetRunBits(v, w->backup.runs);  // the old clusters the new runs shared
        }
        FreeClusterRunList(set->dataRuns);
        FreeByteRunList(set->dataByteRuns);
    } else if (set->dataByteRuns != w->backup.byteRuns) {
        FreeByteRunList(set->dataByteRuns);
    }
    memcpy(set->base.record, w->backup.record, v->mftRecordSize);
    set->dataRuns = w->backup.runs;
    if (set->dataRuns)
        set->dataRuns->dataSize = w->backup.runsDataSize;
    set->dataRunsCapacity = w->backup.capacity;
    set->dataByteRuns = w->backup.byteRuns;
    set->dirty = w->backup.dirty;
    w->pair->targetNode->info = w->oldInfo;
    w->oldRuns = nullptr;
    w->newRuns = false;
}

void FreeBatchPair(NtfsBatchPair *w)
{
    if (!w)
        return;
    if (w->committed) {
        if (w->newRuns) {
            FreeByteRunList(w->backup.byteRuns);
            FreeClusterRunList(w->oldRuns);
        } else if (w->backup.byteRuns != w->set->dataByteRuns) {
            FreeByteRunList(w->backup.byteRuns);
        }
    }
    free(w->backup.record);
    delete w;
}

}  // namespace

DWORD PrepareNtfsPair(VolumeContext *sourceContext, VolumeContext *targetContext, CopyPair *pair,
                      bool ntfsSource, NtfsBatchPair **out)
{
    *out = nullptr;
    NtfsVolumeData *v = VolumeOf(targetContext);
    if (!v || !pair || !pair->sourceNode || !pair->targetNode || !sourceContext)
        return kErrorBadParameter;
    const SourceKind kind = ntfsSource ? SourceKind::Ntfs : SourceKind::Fat;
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

    auto *w = new (std::nothrow) NtfsBatchPair{};
    if (!w)
        return kErrorNoMemory;
    w->sourceContext = sourceContext;
    w->targetContext = targetContext;
    w->pair = pair;
    w->kind = kind;
    w->set = set;
    w->sourceSet = sourceSet;
    // What the rollback restores.
    w->backup.record = static_cast<uint8_t *>(malloc(v->mftRecordSize));
    if (!w->backup.record) {
        delete w;
        return kErrorNoMemory;
    }
    memcpy(w->backup.record, set->base.record, v->mftRecordSize);
    w->backup.runs = set->dataRuns;
    w->backup.capacity = set->dataRunsCapacity;
    w->backup.byteRuns = set->dataByteRuns;
    w->backup.dirty = set->dirty;
    w->backup.runsDataSize = set->dataRuns ? set->dataRuns->dataSize : 0;
    w->oldInfo = target->info;

    DWORD e;
    const ByteRunList *sourceRuns = sourceSet ? sourceSet->dataByteRuns : nullptr;
    if (sourceSet && sourceRuns && !sourceSet->dataResident)
        e = AllocateNtfsTargetLikeSource(v, target, sourceRuns, &w->oldRuns);
    else
        e = AllocateNtfsTarget(v, target, source->info.size, &w->oldRuns);
    w->newRuns = set->dataRuns != w->backup.runs;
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
    if (e) {
        // Nothing was written: the set and the bitmap go back as they were.
        RestoreFromBackup(v, w, true);
        FreeBatchPair(w);
        return e;
    }
    *out = w;
    return 0;
}

DWORD CommitNtfsBatch(VolumeContext *targetContext, NtfsBatchPair *const *pairs, size_t count)
{
    NtfsVolumeData *v = VolumeOf(targetContext);
    if (!v)
        return kErrorBadParameter;
    if (!count)
        return 0;
    std::vector<NtfsRecordHolder *> holders;
    DWORD e = 0;
    try {
        for (size_t i = 0; i < count; ++i)
            if (pairs[i]->set->dirty)
                AddSetRecords(pairs[i]->set, holders);
    } catch (const std::bad_alloc &) {
        e = kErrorNoMemory;
    }
    // New bits reach the disk before the records that use them: the batch's changed bitmap
    // sectors in one go, then its records.
    if (!e)
        e = WriteDirtyBitmapRanges(targetContext, v, true);
    bool recordsTouched = false;
    if (!e) {
        recordsTouched = true;
        e = WriteMftRecordRuns(targetContext, v, holders);
    }
    if (e) {
        // A record write that failed may have left part of the new records on the disk: the
        // old ones are written back. Only when that succeeds are the new bits released;
        // otherwise they stay set, so no record on the disk points at free clusters.
        bool restored = true;
        if (recordsTouched) {
            for (size_t i = 0; i < count; ++i)
                memcpy(pairs[i]->set->base.record, pairs[i]->backup.record, v->mftRecordSize);
            restored = WriteMftRecordRuns(targetContext, v, holders) == 0;
        }
        for (size_t i = 0; i < count; ++i)
            RestoreFromBackup(v, pairs[i], restored);
        return e;
    }
    for (size_t i = 0; i < count; ++i) {
        NtfsBatchPair *w = pairs[i];
        w->set->dirty = 0;
        w->committed = true;
        if (w->newRuns && w->oldRuns) {
            ReleaseRunsInBitmap(w->oldRuns, v->bitmap, v->totalClusters, v->freeIndex);
            MarkRunsDirty(v, w->oldRuns, kNtfsChunkReleased);
            SetRunBits(v, w->set->dataRuns);  // the old clusters the new runs took over
        }
    }
    return 0;
}

DWORD CopyNtfsPairData(NtfsBatchPair *w)
{
    if (!w || !w->committed)
        return kErrorBadParameter;
    const FileNode *source = w->pair->sourceNode;
    NtfsVolumeData *v = VolumeOf(w->targetContext);
    if (DWORD e = UpdateParentEntries(v, w->pair->targetNode))
        return e;
    if (w->kind == SourceKind::Fat)
        return CopyDataFatToNtfs(w->sourceContext, w->targetContext, w->pair);
    if (w->sourceSet->dataResident)
        return WriteResidentValue(w->targetContext, w->set->dataByteRuns, w->sourceSet->residentValue,
                                  w->sourceSet->residentLength, w->pair);
    DWORD e = CopyDataNtfsToNtfs(w->sourceContext, w->targetContext, w->pair);
    if (!e && w->sourceSet->initializedSize < source->info.size)
        e = ZeroTargetFrom(w->targetContext, v, w->set->dataByteRuns, w->sourceSet->initializedSize);
    return e;
}

DWORD UndoNtfsPair(NtfsBatchPair *w)
{
    if (!w || !w->committed)
        return 0;
    NtfsVolumeData *v = VolumeOf(w->targetContext);
    NtfsRecordSet *set = w->set;
    const ClusterRunList *newList = set->dataRuns;
    // The old clusters are in use again whatever the write gives.
    if (w->newRuns && w->backup.runs) {
        SetRunBits(v, w->backup.runs);
        MarkRunsDirty(v, w->backup.runs, kNtfsChunkClaimed);
    }
    memcpy(set->base.record, w->backup.record, v->mftRecordSize);
    std::vector<NtfsRecordHolder *> holders;
    DWORD e = 0;
    try {
        AddSetRecords(set, holders);
    } catch (const std::bad_alloc &) {
        e = kErrorNoMemory;
    }
    if (!e)
        e = WriteMftRecordRuns(w->targetContext, v, holders);
    if (e) {
        // Records of unknown state on the disk: both the old and the new clusters stay set.
        if (w->newRuns)
            MarkRunsDirty(v, newList, kNtfsChunkClaimed);
        return e;
    }
    w->committed = false;
    RestoreFromBackup(v, w, true);
    set->dirty = 0;
    return UpdateParentEntries(v, w->pair->targetNode);
}

void FinishNtfsPair(NtfsBatchPair *w, DWORD result)
{
    if (!w)
        return;
    if (!result && w->committed)
        w->pair->targetNode->existsOnDisk = 1;
    FreeBatchPair(w);
}

namespace {

DWORD CopyPairToNtfs(VolumeContext *sourceContext, VolumeContext *targetContext, CopyPair *pair,
                     bool ntfsSource)
{
    NtfsBatchPair *w = nullptr;
    DWORD e = PrepareNtfsPair(sourceContext, targetContext, pair, ntfsSource, &w);
    if (e)
        return e;
    e = CommitNtfsBatch(targetContext, &w, 1);
    if (!e)
        e = CopyNtfsPairData(w);
    FinishNtfsPair(w, e);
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
        std::vector<NtfsRecordHolder *> holders;
        try {
            AddSetRecords(set, holders);
        } catch (const std::bad_alloc &) {
            return kErrorNoMemory;
        }
        if (DWORD e = WriteMftRecordRuns(context, v, holders))
            return e;
        set->dirty = 0;
    }
    // Dirty index blocks next to each other go in one write.
    for (uint32_t i = 0; i < set->indexBlockCount;) {
        if (!set->indexBlocks[i].block || !set->indexBlocks[i].dirty) {
            ++i;
            continue;
        }
        uint32_t j = i + 1;
        while (j < set->indexBlockCount && set->indexBlocks[j].block && set->indexBlocks[j].dirty &&
               uint64_t(j - i + 1) * v->indexBlockSize <= kVolumeIoPiece)
            ++j;
        if (DWORD e = WriteIndexBlocks(context, v, set, i, j - i))
            return e;
        i = j;
    }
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
    if (!v->bitmapDirtySectors)
        return 0;
    std::map<uint64_t, uint8_t> &dirty = *v->bitmapDirtySectors;
    const uint8_t wanted = claimedOnly ? kNtfsChunkClaimed : kNtfsChunkClaimed | kNtfsChunkReleased;
    const uint64_t sector = BitmapSectorSize(v);
    const uint64_t most = kVolumeIoPiece / sector;
    for (auto it = dirty.begin(); it != dirty.end();) {
        if (!(it->second & wanted)) {
            ++it;
            continue;
        }
        auto end = std::next(it);
        uint64_t next = it->first + 1;
        while (end != dirty.end() && end->first == next && (end->second & wanted) &&
               next - it->first < most) {
            ++end;
            ++next;
        }
        const uint64_t start = it->first * sector;
        uint64_t stop = next * sector;
        if (stop > v->bitmapBufferLength)
            stop = v->bitmapBufferLength;
        if (start < stop)
            if (DWORD e =
                    WriteByteRunsData(context, v->bitmapByteRuns, start, v->bitmap + start, stop - start))
                return e;
        it = dirty.erase(it, end);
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
    return CopyPairToNtfs(source, target, pair, false);
}

DWORD CopyPairFromNtfsToNtfs(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    return CopyPairToNtfs(source, target, pair, true);
}
